#pragma once

#include "list_merge.h"

#include <QList>
#include <QString>

// A save of the folder list made beside the window. The window hands over copies of its
// records as they are now, so that it may go on changing its own while another thread
// merges, writes and remembers the copies; it then takes in what came back.
struct ListSnapshot
{
    QList<DictationFilePtr> live;   // the window's records, in list order
    QList<DictationFilePtr> copies; // a copy of each, in the same order, for the writer
};
ListSnapshot take_snapshot(const QList<DictationFilePtr> &records);

struct SnapshotSave
{
    MergedSave saved;    // save_list_merged over the copies
    ListSyncState state; // the window's state as the save left it
    // When the save merged: the copies as they were handed over, for each record written the
    // index of its copy (-1 for one the file brought), and which copies the merge changed.
    QList<BaseRecord> handed;
    QList<qsizetype> written_from;
    QList<bool> touched;
};
// How long a save beside the window waits for the list lock: on a share each try takes the
// lock's read-back pause, and another machine's save holds it for about as long again.
inline constexpr int BACKGROUND_LOCK_WAIT_MS = 5000;

// Saves `copies` (those of a snapshot) to the list file at `path` as save_list_merged does,
// from the window's `state`. Runs on any thread: it touches nothing of the window's.
SnapshotSave save_snapshot(const QString &path, ListSyncState state,
                           const QList<DictationFilePtr> &copies);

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
