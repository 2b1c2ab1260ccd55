#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

// Called by write_file_atomically once the new file is complete, flushed and closed, right
// before it is renamed into place: false (with `error` set) abandons the write, and the old
// file stays as it was.
using BeforeRename = std::function<bool(QString *error)>;

// Replaces the file at `path` with `data` as a whole: the bytes go to a new file beside it,
// which is flushed to disk, closed and then renamed over the old one, so a crash or a full
// disk never leaves a truncated file behind (and a network share, which refuses to rename an
// open file, takes it too). A symbolic link at `path` is written through: the file it leads
// to is replaced, in its own folder, and the link stays. A file the user may not write is
// refused (`read_only`, when given, is set) and left as it is. Temporaries that earlier,
// interrupted writes of the same file left beside it are removed once their writer is surely
// gone (see TEMPORARY_STALE_SECONDS). On failure the old file is untouched, `error` (when
// given) receives a description and false is returned.
bool write_file_atomically(const QString &path, QByteArrayView data, QString *error = nullptr,
                           bool *read_only = nullptr, const BeforeRename &before_rename = {});

// A write's temporary is named after the file, this host and the writing process. One left
// by a process of this host that no longer runs is removed once untouched for this long; one
// of another host, whose processes cannot be asked after, only once untouched for
// FOREIGN_TEMPORARY_STALE_SECONDS (no write takes a day). Both are measured from the
// temporary's last change, which a write under way keeps recent.
inline constexpr qint64 TEMPORARY_STALE_SECONDS = 10 * 60;
inline constexpr qint64 FOREIGN_TEMPORARY_STALE_SECONDS = 24 * 60 * 60;

// Creates `dir` with all missing parents; an existing directory is no failure.
bool make_directories(const QString &dir, QString *error = nullptr);

// Where a chain of symbolic links starting at `path` ends (the path itself when it is no
// link, the missing target of a dangling link); empty, with `error` set, for a loop.
QString link_target(const QString &path, QString *error = nullptr);

// Renames whatever lies at `path` (file, directory or link) to the first free name among
// `path` + `suffix`, `path` + `suffix` + "-2", "-3"...: an earlier one is never overwritten.
// `moved_to` receives the new path.
bool move_aside(const QString &path, const QString &suffix, QString *moved_to,
                QString *error = nullptr);

struct FileReadResult
{
    bool ok = false;
    bool missing = false; // nothing at all lies at the path
    QByteArray bytes;
    QString error; // a description when !ok
};

// Reads a whole regular file of at most `max_size` bytes, following links. The open never
// blocks (a FIFO in its place is refused at once), and anything but a regular file, or a
// longer one, is refused without reading it whole. The bytes are given room for `spare` more
// after them, for a reader that reads past the end (a parser's padding).
FileReadResult read_regular_file(const QString &path, qint64 max_size, qsizetype spare = 0);
