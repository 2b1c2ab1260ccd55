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
    QList<Json> durations;
    durations.reserve(copies.size());
    for (const DictationFilePtr &f : copies)
        durations.append(f->duration_s);
    // The window never changes the copies, nor the records read here: the state keeps them.
    out.saved = save_list_merged(path, state, copies, BACKGROUND_LOCK_WAIT_MS, true);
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
