#pragma once

#include "list_merge.h"

#include <QList>
#include <QString>
#include <vector>

// A save of the folder list made beside the window. The window hands over copies of its
// records as they are now, so that it may go on changing its own while another thread
// merges, writes and remembers the copies; it then takes in what came back.
struct ListSnapshot
{
    QList<DictationFilePtr> live;   // the window's records, in list order
    QList<DictationFilePtr> copies; // a copy of each, in the same order, for the writer
};
ListSnapshot take_snapshot(const QList<DictationFilePtr> &records);

// A snapshot of a long list taken a slice at a time on the window's thread, between its
// events. A record copied is copied whole at once, so each copy is the record as it stood at
// some moment of the taking; one changed before its turn is saved changed, one changed after
// stays unsaved for the next save (the marks say which). A record equal in every written
// value to its copy of the previous snapshot shares that copy instead of getting a new one:
// the writer never changes a copy handed to it, except to merge, and then only before any
// later snapshot is taken.
class SnapshotTaking
{
public:
    SnapshotTaking(QList<DictationFilePtr> records, ListSnapshot previous);
    // Copies on until `budget_ns` has passed (all when negative); true once every record is.
    // With `threads` above 1 the records are copied by that many threads at once, a run each,
    // while this thread waits: nothing may change them meanwhile.
    bool copy_some(qint64 budget_ns, size_t threads = 1);
    bool done() const { return _snapshot.copies.size() == _snapshot.live.size(); }
    // How many copies were shared with the previous snapshot so far.
    qsizetype shared() const { return _shared; }
    ListSnapshot take() { return std::move(_snapshot); }

private:
    bool _copy_alone(qint64 budget_ns);
    // Where the earlier copy of `record` is in the previous snapshot (-1: none), looked for a
    // little past the last one found: both snapshots keep the records' order.
    qsizetype _earlier_of(const DictationFilePtr &record);
    // The same for each record of [from, to), in order.
    std::vector<qsizetype> _earlier(qsizetype from, qsizetype to);

    ListSnapshot _snapshot;
    ListSnapshot _previous;
    qsizetype _cursor = 0; // where the next record is looked for in the previous snapshot
    qsizetype _shared = 0;
    qsizetype _chunk = 16384; // how many records the threads copy between two looks at the time
};

// Whether two records would be written as the same bytes: equal values of the same JSON
// types (0 and 0.0 are written differently, though equal as numbers).
bool same_when_written(const DictationFile &a, const DictationFile &b);

struct SnapshotSave
{
    MergedSave saved;    // save_list_merged over the copies
    ListSyncState state; // the window's state as the save left it
    // When the save merged: the copies as they were handed over, for each record written the
    // index of its copy (-1 for one the file brought), and which copies the merge changed.
    QList<BaseRecord> handed;
    QList<qsizetype> written_from;
    QList<bool> touched;
    // When the copies were written as handed over: the window's records with the statuses
    // written, made beside the window too (given `live`).
    ListMarks marks;
};
// How long a save beside the window waits for the list lock: on a share each try takes the
// lock's read-back pause, and another machine's save holds it for about as long again.
inline constexpr int BACKGROUND_LOCK_WAIT_MS = 5000;
// The close-down's save waits as long as one made on the window's thread.
inline constexpr int CLOSE_LOCK_WAIT_MS = 2000;

// Saves `copies` (those of a snapshot) to the list file at `path` as save_list_merged does
// (`closing` for the close-down's save), from the window's `state`. Runs on any thread: it
// touches nothing of the window's.
SnapshotSave save_snapshot(const QString &path, ListSyncState state,
                           const QList<DictationFilePtr> &copies,
                           int lock_wait_ms = BACKGROUND_LOCK_WAIT_MS,
                           const QList<DictationFilePtr> &live = {}, bool closing = false);

struct SavedList
{
    // The window's records with what the save merged in from the file, when it merged: the
    // records changed or added in the window since the snapshot keep its values.
    std::optional<ListMergeResult> merged;
    // What the file now holds, as the window's records and their statuses then (`ok` only).
    ListMarks marks;
};
// What the window takes in from `save` of `snapshot`, its records being `now`. GUI thread.
SavedList take_in_save(const ListSnapshot &snapshot, const SnapshotSave &save,
                       const QList<DictationFilePtr> &now);
