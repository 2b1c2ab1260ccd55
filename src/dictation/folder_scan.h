#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The extensions a folder scan keeps, in lower case with their dot.
extern const QStringList AUDIO_EXTENSIONS;

struct DirEntry
{
    QString name;
    bool is_dir = false; // a symbolic link to a directory counts as one
};

// One level of `folder`, without "." and "..", sorted by sort_by_name unless `sorted` is
// false; only its directories when `folders_only`. Nothing (and `error` set to the system's
// description) when the folder cannot be listed.
std::optional<std::vector<DirEntry>> list_directory(const QString &folder, QString *error = nullptr,
                                                    bool sorted = true, bool folders_only = false);

// Whether `folder` can be opened for listing; `error` receives the system's description.
bool can_list_directory(const QString &folder, QString *error = nullptr);

// Entry names in code-point order (upper case before lower case); on Windows without regard
// to letter case.
void sort_by_name(std::vector<DirEntry> &entries);

// Whether the last extension of `name`, in lower case, is an audio extension.
bool is_audio_name(const QString &name);

// The paths of the audio entries of `folder`, in name order (in the file system's when not
// `sorted`); directories are kept too. `unresolved` receives those that are symbolic links
// leading nowhere.
std::optional<QStringList> scan_audio_paths(const QString &folder, QString *error = nullptr,
                                            QStringList *unresolved = nullptr, bool sorted = true);

// Paths of one folder in the order sort_by_name gives their names.
void sort_paths(QStringList &paths);

// The `paths` that none of `listed` names, in their order; the same file named in another
// form ("dir//a.wav", "dir/./a.wav") counts as named. With the scan's paths: the recordings
// placed in a listed folder since its list was written, in the scan's order.
QStringList paths_not_listed(const QStringList &paths, const QStringList &listed);

// What became of a folder's recordings since `known`, its audio entries at the last look.
struct FolderChanges
{
    QStringList audio;    // its audio entries now, as scan_audio_paths gives them
    QStringList appeared; // those of `audio` that `known` lacks, in its order
    QStringList gone;     // those of `known` no longer listed that nothing lies at any more
};
// Nothing when the folder cannot be listed. Touches nothing but the folder: any thread.
std::optional<FolderChanges> folder_changes(const QString &folder, const QStringList &known);
