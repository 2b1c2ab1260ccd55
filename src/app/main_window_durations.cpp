/*
 * Looks up missing recording lengths and puts them in the table as they arrive. The entry point
 * keeps one helper object per table, which hands the paths to a probe and holds the records under
 * the request's number. Results come back by signal with that number and an index, which lead to
 * the records again; the entry goes once the request is done.
 */
#include "main_window_durations.h"

#include "dictation_table.h"
#include "duration_probe.h"

#include <QHash>

namespace {

// Lives beside the table it fills, as its child, and keeps the records of each request until
// their lengths have come back.
class DurationFiller : public QObject
{
public:
    explicit DurationFiller(DictationTable *table) : QObject(table), _table(table), _probe(this)
    {
        // fill_durations finds the table's existing filler by this name, so both texts must stay
        // the same.
        setObjectName(QStringLiteral("duration_filler"));
        connect(&_probe, &DurationProbe::durations_ready, this, &DurationFiller::_on_ready);
        connect(&_probe, &DurationProbe::request_done, this,
                [this](quint64 request) { _requests.remove(request); });
    }

    void fill(const QList<DictationFilePtr> &records, bool new_list)
    {
        // With its entry gone as well, a result that still arrives for an old request is ignored
        // in _on_ready.
        if (new_list) {
            _probe.cancel_all();
            _requests.clear();
        }
        QList<DictationFilePtr> wanted;
        QStringList paths;
        for (const DictationFilePtr &record : records) {
            // Only a number 0: a value written by another tool stays as read.
            if (!record || !record->duration_s.is_number() || record->duration_s != 0)
                continue;
            // Both lists grow in step, so a result's index counts in wanted, not in records: with
            // durations 0, 12, 0, index 1 is the third record.
            wanted.append(record);
            paths.append(record->path);
        }
        if (wanted.isEmpty())
            return;
        _requests.insert(_probe.probe(paths), wanted);
    }

private:
    void _on_ready(quint64 request, const QList<DurationProbe::Result> &results)
    {
        const auto it = _requests.constFind(request);
        if (it == _requests.cend())
            return;
        QList<QPair<DictationFilePtr, double>> found;
        found.reserve(results.size());
        for (const DurationProbe::Result &result : results) {
            if (result.index >= 0 && result.index < it->size())
                found.append({it->at(result.index), result.seconds});
        }
        _table->set_durations(found);
    }

    DictationTable *_table;
    DurationProbe _probe;
    QHash<quint64, QList<DictationFilePtr>> _requests;
};

} // namespace

void fill_durations(DictationTable *table, const QList<DictationFilePtr> &records, bool new_list)
{
    if (!table)
        return;
    auto *filler = table->findChild<DurationFiller *>(QStringLiteral("duration_filler"),
                                                      Qt::FindDirectChildrenOnly);
    if (!filler)
        filler = new DurationFiller(table);
    filler->fill(records, new_list);
}
