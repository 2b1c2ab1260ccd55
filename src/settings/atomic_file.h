#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Replaces the file at `path` with `data` as a whole: the bytes go to a new file beside it,
// which is flushed to disk and then renamed over the old one, so a crash or a full disk never
// leaves a truncated file behind. A symbolic link at `path` is written through: the file it
// leads to is replaced, in its own folder, and the link stays. A file the user may not write
// is refused (`read_only`, when given, is set) and left as it is. Temporaries that earlier,
// interrupted writes of the same file left beside it are removed. On failure the old file is
// untouched, `error` (when given) receives a description and false is returned.
bool write_file_atomically(const QString &path, QByteArrayView data, QString *error = nullptr,
                           bool *read_only = nullptr);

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
