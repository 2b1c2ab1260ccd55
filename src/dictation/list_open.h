#pragma once

#include "dictation_file.h"
#include "list_file.h"
#include "list_merge.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// What stat says of a file: any change of it is a change of the file.
struct FileIdentity
{
    quint64 device = 0, inode = 0;
    qint64 size = 0, modified_ns = 0, changed_ns = 0;
    bool operator==(const FileIdentity &other) const = default;
};
// Nothing when nothing can be looked at there.
std::optional<FileIdentity> file_identity(const QString &path);

// Everything a window shows and keeps of a folder it opens, made by a plain function that
// any thread may run, so that a large list is read beside the window, not in its way.
struct OpenedList
{
    enum class Outcome
    {
        READ,       // the list file was read
        UNREADABLE, // there is one, but it cannot be read: `error` says why
        MISSING     // there is none
    };
    Outcome outcome = Outcome::MISSING;
    QString error;
    // READ: the list's records, then the recordings it lacks, as new records. Otherwise the
    // folder's recordings, as new records.
    QList<DictationFilePtr> records;
    // Each record and its status as the file holds them: the recordings the list lacks are
    // this window's addition, still to be saved.
    ListMarks marks;
    ListSyncState sync; // READ: what was read, for the next merge
    // READ: the file was the same before and after the read, so `sync` describes it; when
    // not, another program wrote it meanwhile and the window has a look at it at once.
    bool current = false;
    std::optional<FileIdentity> identity; // READ and current: the file read
    QStringList folder_audio;             // the folder's audio entries (empty if unlistable)
};

// Reads the list file `list_path` of `folder` and scans the folder for the recordings the list
// lacks; new records get `author`.
OpenedList open_list(const QString &folder, const QString &list_path, const Json &author);

// What a window lets go of when it leaves a folder's list.
struct ReleasedList
{
    QList<DictationFilePtr> files;
    ListMarks marks;
    std::shared_ptr<ListSyncState> sync;
    QStringList audio;
    std::vector<QList<DictationFilePtr>> lists; // other lists of its records (a save's copies)
};
// Lets go of it, on a worker thread when large: freeing fifty thousand records would hold up
// the window for longer than a frame.
void release_in_background(ReleasedList list);
