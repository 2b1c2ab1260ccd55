#include "list_snapshot.h"

#include <QHash>
#include <QSet>

ListSnapshot take_snapshot(const QList<DictationFilePtr> &records)
{
    return {records, copy_records(records)};
}

SnapshotSave save_snapshot(const QString &path, ListSyncState state,
                           const QList<DictationFilePtr> &copies)
{
    SnapshotSave out;
    // The merge changes the copies in place; what they were is what the window's changes
    // since are told from.
    QList<BaseRecord> handed = base_of(copies);
    // The window never changes the copies, nor the records read here: the state keeps them.
    out.saved = save_list_merged(path, state, copies, 2000, true);
    if (out.saved.merged)
        out.handed = std::move(handed);
    out.state = std::move(state);
    return out;
}

SavedList take_in_save(const ListSnapshot &snapshot, const SnapshotSave &save,
                       const QList<DictationFilePtr> &now)
{
    SavedList out;
    const MergedSave &saved = save.saved;
    QHash<const DictationFile *, DictationFilePtr> joined; // written -> the window's new one
    if (saved.merged) {
        // Three ways again: from the snapshot, the window went its way and the file went the
        // save's. A record the window left alone takes what was written, in place.
        out.merged = merge_lists(save.handed, now, saved.records);
        // What joins the window's list from the save gets an object of its own: the state
        // keeps the written ones unchanged.
        QSet<const DictationFile *> mine;
        mine.reserve(now.size());
        for (const DictationFilePtr &f : now)
            mine.insert(f.get());
        for (DictationFilePtr &f : out.merged->records) {
            if (mine.contains(f.get()))
                continue;
            const DictationFile *written = f.get();
            f = std::make_shared<DictationFile>(*f);
            joined.insert(written, f);
        }
    }
    if (!saved.ok)
        return out;
    out.marks.reserve(saved.records.size());
    if (!saved.merged) {
        // The copies, written as they were handed over.
        for (qsizetype i = 0; i < snapshot.live.size(); ++i)
            out.marks.append({snapshot.live.at(i), int(snapshot.copies.at(i)->status)});
        return out;
    }
    QHash<const DictationFile *, DictationFilePtr> live_of;
    live_of.reserve(snapshot.copies.size());
    for (qsizetype i = 0; i < snapshot.copies.size(); ++i)
        live_of.insert(snapshot.copies.at(i).get(), snapshot.live.at(i));
    for (const DictationFilePtr &written : saved.records) {
        DictationFilePtr mark = live_of.value(written.get());
        if (!mark)
            mark = joined.value(written.get(), written);
        out.marks.append({mark, int(written->status)});
    }
    return out;
}
