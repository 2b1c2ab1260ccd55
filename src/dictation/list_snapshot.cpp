#include "list_snapshot.h"

#include "list_file.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cstring>

ListSnapshot take_snapshot(const QList<DictationFilePtr> &records)
{
    return {records, copy_records(records)};
}

namespace {

bool same_json(const Json &a, const Json &b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::array: {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!same_json(a[i], b[i]))
                return false;
        return true;
    }
    case Json::value_t::object: {
        if (a.size() != b.size())
            return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (i.key() != j.key() || !same_json(i.value(), j.value()))
                return false;
        return true;
    }
    case Json::value_t::number_float: {
        // -0.0 equals 0.0 but is written apart.
        const double x = a.get<double>();
        const double y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
        return a == b;
    }
}

} // namespace

bool same_when_written(const DictationFile &a, const DictationFile &b)
{
    return a.path == b.path && a.status == b.status && a.created == b.created &&
           a.completed == b.completed && same_json(a.job_number, b.job_number) &&
           same_json(a.author, b.author) && same_json(a.work_type, b.work_type) &&
           same_json(a.duration_s, b.duration_s) && same_json(a.notes, b.notes);
}

SnapshotTaking::SnapshotTaking(QList<DictationFilePtr> records, ListSnapshot previous)
    : _previous(std::move(previous))
{
    _snapshot.live = std::move(records);
    _snapshot.copies.reserve(_snapshot.live.size());
    if (_previous.copies.size() != _previous.live.size())
        _previous = {};
}

namespace {

// A record removed here since is skipped over; one added has no earlier copy.
constexpr qsizetype LOOK_AHEAD = 64;

} // namespace

qsizetype SnapshotTaking::_earlier_of(const DictationFilePtr &record)
{
    const QList<DictationFilePtr> &before = _previous.live;
    const qsizetype end = std::min(before.size(), _cursor + LOOK_AHEAD);
    for (qsizetype j = _cursor; j < end; ++j)
        if (before.at(j) == record) {
            _cursor = j + 1;
            return j;
        }
    return -1;
}

std::vector<qsizetype> SnapshotTaking::_earlier(qsizetype from, qsizetype to)
{
    std::vector<qsizetype> earlier(size_t(to - from));
    for (qsizetype i = from; i < to; ++i)
        earlier[size_t(i - from)] = _earlier_of(_snapshot.live.at(i));
    return earlier;
}

bool SnapshotTaking::copy_some(qint64 budget_ns, size_t threads)
{
    if (threads <= 1)
        return _copy_alone(budget_ns);
    QElapsedTimer since;
    since.start();
    const QList<DictationFilePtr> &live = _snapshot.live;
    const QList<DictationFilePtr> &before = _previous.copies;
    const qsizetype n = live.size();
    while (_snapshot.copies.size() < n) {
        const qsizetype from = _snapshot.copies.size();
        const qsizetype to = std::min(n, from + _chunk);
        const std::vector<qsizetype> earlier = _earlier(from, to);
        QElapsedTimer took;
        took.start();
        _snapshot.copies.resize(to);
        DictationFilePtr *const out = _snapshot.copies.data();
        std::atomic<qsizetype> shared = 0;
        try {
            in_runs(size_t(to - from), threads, [&](size_t a, size_t b) {
                qsizetype shared_here = 0;
                for (size_t k = a; k < b; ++k) {
                    const qsizetype i = from + qsizetype(k);
                    const DictationFilePtr &record = live.at(i);
                    const qsizetype j = earlier[k];
                    if (j >= 0 && same_when_written(*record, *before.at(j))) {
                        out[i] = before.at(j);
                        ++shared_here;
                    } else {
                        out[i] = std::make_shared<DictationFile>(*record);
                    }
                }
                shared += shared_here;
            });
        } catch (...) {
            // No slot is left empty: what this chunk made goes.
            _snapshot.copies.resize(from);
            throw;
        }
        _shared += shared;
        if (budget_ns < 0)
            continue;
        // The next chunk takes about a third of the budget, so that one more still fits.
        const qint64 per_record = std::max<qint64>(1, took.nsecsElapsed() / (to - from));
        _chunk = std::clamp<qsizetype>(qsizetype(budget_ns / 3 / per_record), 4096, 1 << 20);
        if (since.nsecsElapsed() + per_record * _chunk > budget_ns)
            break;
    }
    if (_snapshot.copies.size() < n)
        return false;
    _previous = {};
    return true;
}

bool SnapshotTaking::_copy_alone(qint64 budget_ns)
{
    QElapsedTimer since;
    since.start();
    const QList<DictationFilePtr> &live = _snapshot.live;
    const qsizetype from = _snapshot.copies.size();
    for (qsizetype i = from; i < live.size(); ++i) {
        if (budget_ns >= 0 && i > from && (i & 255) == 0 && since.nsecsElapsed() > budget_ns)
            return false;
        const DictationFilePtr &record = live.at(i);
        const qsizetype found = _earlier_of(record);
        if (found >= 0) {
            const DictationFilePtr &earlier = _previous.copies.at(found);
            if (same_when_written(*record, *earlier)) {
                _snapshot.copies.append(earlier);
                ++_shared;
                continue;
            }
        }
        _snapshot.copies.append(std::make_shared<DictationFile>(*record));
    }
    _previous = {};
    return true;
}

SnapshotSave save_snapshot(const QString &path, ListSyncState state,
                           const QList<DictationFilePtr> &copies, int lock_wait_ms,
                           const QList<DictationFilePtr> &live, bool closing)
{
    SnapshotSave out;
    // The merge changes the copies in place; what they were is what the window's changes
    // since are told from. Taken only when the file changed: most saves merge nothing.
    QList<BaseRecord> handed;
    QList<Json> durations;
    const auto before_merge = [&] {
        handed = base_of(copies);
        durations.reserve(copies.size());
        for (const DictationFilePtr &f : copies)
            durations.append(f->duration_s);
    };
    // The window never changes the copies, nor the records read here: the state keeps them.
    out.saved = save_list_merged(path, state, copies, lock_wait_ms, true, closing, before_merge);
    if (out.saved.ok && !out.saved.merged && live.size() == copies.size()) {
        // Only the records' addresses are taken of `live`, never their values.
        out.marks.resize(live.size());
        QPair<DictationFilePtr, int> *const marks = out.marks.data();
        in_runs(size_t(live.size()), 8, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                marks[i] = {live.at(qsizetype(i)), int(copies.at(qsizetype(i))->status)};
        });
    }
    if (out.saved.merged) {
        const QList<BaseRecord> after = base_of(copies);
        out.touched.resize(copies.size());
        for (qsizetype i = 0; i < copies.size(); ++i)
            out.touched[i] = after.at(i).work != handed.at(i).work ||
                             copies.at(i)->duration_s != durations.at(i);
        out.handed = std::move(handed);
        QHash<const DictationFile *, qsizetype> index;
        index.reserve(copies.size());
        for (qsizetype i = 0; i < copies.size(); ++i)
            index.insert(copies.at(i).get(), i);
        out.written_from.reserve(out.saved.records.size());
        for (const DictationFilePtr &f : std::as_const(out.saved.records))
            out.written_from.append(index.value(f.get(), -1));
    }
    out.state = std::move(state);
    return out;
}

namespace {

// merge_lists(save.handed, now, written) when `now` holds the very records of the snapshot,
// in its order, as most of the time it does: the records are matched through the copies
// instead of by path. Nothing when a record the file dropped was changed meanwhile, which
// the general merge keeps in its place.
std::optional<ListMergeResult> merge_unmoved(const SnapshotSave &save,
                                             const QList<DictationFilePtr> &now)
{
    const QList<DictationFilePtr> &written = save.saved.records;
    // Asked only of the few records the file changed or dropped.
    auto changed_here = [&](qsizetype i) {
        return work_fingerprint(*now.at(i)) != save.handed.at(i).work;
    };
    ListMergeResult result;
    // Records the file dropped go, unless changed here; nothing changes before that is known.
    QList<bool> kept(now.size(), false);
    for (const qsizetype i : save.written_from)
        if (i >= 0)
            kept[i] = true;
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (kept.at(i))
            continue;
        if (changed_here(i))
            return std::nullopt;
        ++result.from_disk;
    }
    result.records.reserve(written.size());
    for (qsizetype j = 0; j < written.size(); ++j) {
        const qsizetype i = save.written_from.at(j);
        if (i < 0) {
            result.records.append(written.at(j));
            ++result.from_disk;
            continue;
        }
        // A copy the merge left alone is what the window had then: nothing to take from it.
        const DictationFilePtr &m = now.at(i);
        if (save.touched.at(i) && settle_record(*m, *written.at(j), changed_here(i)))
            ++result.from_disk;
        result.records.append(m);
    }
    return result;
}

} // namespace

SavedList take_in_save(const ListSnapshot &snapshot, const SnapshotSave &save,
                       const QList<DictationFilePtr> &now)
{
    SavedList out;
    const MergedSave &saved = save.saved;
    if (!saved.merged) {
        if (!saved.ok)
            return out;
        // The copies, written as they were handed over.
        if (save.marks.size() == snapshot.live.size()) {
            out.marks = save.marks;
            return out;
        }
        out.marks.reserve(snapshot.live.size());
        for (qsizetype i = 0; i < snapshot.live.size(); ++i)
            out.marks.append({snapshot.live.at(i), int(snapshot.copies.at(i)->status)});
        return out;
    }

    // Three ways again: from the snapshot, the window went its way and the file went the
    // save's. A record the window left alone takes what was written, in place.
    if (now == snapshot.live && save.written_from.size() == saved.records.size() &&
        save.touched.size() == now.size()) {
        if ((out.merged = merge_unmoved(save, now))) {
            // One record for each written, in order; those the file brought get objects of
            // their own, since the state keeps the written ones unchanged.
            QList<DictationFilePtr> &records = out.merged->records;
            for (qsizetype j = 0; j < records.size(); ++j)
                if (save.written_from.at(j) < 0)
                    records[j] = std::make_shared<DictationFile>(*records[j]);
            if (saved.ok) {
                out.marks.reserve(records.size());
                for (qsizetype j = 0; j < records.size(); ++j)
                    out.marks.append({records.at(j), int(saved.records.at(j)->status)});
            }
            return out;
        }
    }

    out.merged = merge_lists(save.handed, now, saved.records);
    QSet<const DictationFile *> mine;
    mine.reserve(now.size());
    for (const DictationFilePtr &f : now)
        mine.insert(f.get());
    QHash<const DictationFile *, DictationFilePtr> joined; // written -> the window's new one
    for (DictationFilePtr &f : out.merged->records) {
        if (mine.contains(f.get()))
            continue;
        const DictationFile *written = f.get();
        f = std::make_shared<DictationFile>(*f);
        joined.insert(written, f);
    }
    if (!saved.ok)
        return out;
    QHash<const DictationFile *, DictationFilePtr> live_of;
    live_of.reserve(snapshot.copies.size());
    for (qsizetype i = 0; i < snapshot.copies.size(); ++i)
        live_of.insert(snapshot.copies.at(i).get(), snapshot.live.at(i));
    out.marks.reserve(saved.records.size());
    for (const DictationFilePtr &written : saved.records) {
        DictationFilePtr mark = live_of.value(written.get());
        if (!mark)
            mark = joined.value(written.get(), written);
        out.marks.append({mark, int(written->status)});
    }
    return out;
}
