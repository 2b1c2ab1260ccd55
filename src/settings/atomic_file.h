#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

// Called by write_file_atomically once the new file is complete, flushed and closed, right
// before it is renamed into place: false (with `error` set) abandons the write, and the old
// file stays as it was.
using BeforeRename = std::function<bool(QString *error)>;

// Which symbolic links a path is taken through.
enum class Links
{
    FOLLOW, // all of them: the user's own files, where only the user makes links
    // Only those that belong to the user running the program, as the kernel's
    // protected_symlinks rule has it: in a folder others may write to, a link someone else
    // planted there is refused, never written or read through.
    OWN,
    NONE // none: a link at the path itself is replaced, never opened
};

// Replaces the file at `path` with `data` as a whole: the bytes go to a new file beside it,
// which is flushed to disk, closed and then renamed over the old one, so a crash or a full
// disk never leaves a truncated file behind (and a network share, which refuses to rename an
// open file, takes it too). A symbolic link at `path` is written through: the file it leads
// to is replaced, in its own folder, and the link stays (as far as `links` allows; a link it
// does not allow is refused, or with Links::NONE replaced). The new file keeps the permission
// bits of the one it replaces, never its set-user-id or set-group-id bits. A file the user may
// not write is refused (`read_only`, when given, is set) and left as it is. Temporaries that
// earlier, interrupted writes of the same file left beside it are removed once their writer is
// surely gone (see TEMPORARY_STALE_SECONDS). On failure the old file is untouched, `error` (when
// given) receives a description and false is returned.
// What stat says of a file: which file it is and when it or its name last changed. A file
// that still says the same on a local disk is the same file with the same bytes (a write in
// place changes its change time, which no program can set back).
struct WrittenFile
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtime_s = 0;
    qint64 mtime_ns = 0;
    qint64 ctime_s = 0;
    qint64 ctime_ns = 0;
    bool operator==(const WrittenFile &other) const = default;
};
// The identity of the file at `path`, following links; nothing when there is none.
std::optional<WrittenFile> written_file_at(const QString &path);

bool write_file_atomically(const QString &path, QByteArrayView data, QString *error = nullptr,
                           bool *read_only = nullptr, const BeforeRename &before_rename = {},
                           Links links = Links::FOLLOW);
// The same, the new file's identity as written going to `written` (when the write succeeds).
bool write_file_atomically(const QString &path, QByteArrayView data, QString *error,
                           bool *read_only, const BeforeRename &before_rename, Links links,
                           std::optional<WrittenFile> *written);

// Bytes made while they are written: a file's content hands them to `put` a piece at a time,
// in order, and returns whether all went (false once `put` returned false, a write that
// failed, or when it gives up of its own: then nothing is renamed into place).
using FileContent = std::function<bool(const std::function<bool(QByteArrayView)> &put)>;
// write_file_atomically for such a content, about `expected_size` bytes long. When `content`
// gives up without a failed write, `error` is left as it was.
bool write_file_atomically_from(const QString &path, const FileContent &content,
                                qint64 expected_size, QString *error, bool *read_only,
                                const BeforeRename &before_rename, Links links,
                                std::optional<WrittenFile> *written);

// A write's temporary is named after the file, this host and the writing process. One left
// by a process of this host that no longer runs is removed once untouched for this long: the
// process test decides, and the wait only spares a writer this process cannot see (another
// process namespace under the same host name), whose temporary changes with every block it
// writes. One of another host, whose processes cannot be asked after, is removed only once
// untouched for FOREIGN_TEMPORARY_STALE_SECONDS (no write takes a day), and so is one of an
// earlier version, which names nobody.
inline constexpr qint64 TEMPORARY_STALE_SECONDS = 10;
inline constexpr qint64 FOREIGN_TEMPORARY_STALE_SECONDS = 24 * 60 * 60;

// Creates `dir` with all missing parents; an existing directory is no failure.
bool make_directories(const QString &dir, QString *error = nullptr);

// Where a chain of symbolic links starting at `path` ends (the path itself when it is no
// link, the missing target of a dangling link); empty, with `error` set, for a loop. With
// Links::OWN, a link in the chain that belongs to another user ends it too: empty, `error`
// set, and `refused_link` (when given) receives that link's path. With Links::NONE, the
// path itself.
QString link_target(const QString &path, QString *error = nullptr, Links links = Links::FOLLOW,
                    QString *refused_link = nullptr);

// Renames whatever lies at `path` (file, directory or link, never what a link leads to) to
// `path` + `suffix`, or when that is taken to `path` + `suffix` + "-" + the date and time +
// "-" + a random part ("-20260301-102030-k3x9q0zt"): a name nobody can take in advance. An
// earlier one is never overwritten. `moved_to` receives the new path.
bool move_aside(const QString &path, const QString &suffix, QString *moved_to,
                QString *error = nullptr);

struct FileReadResult
{
    bool ok = false;
    bool missing = false; // nothing at all lies at the path
    QByteArray bytes;
    QString error; // a description when !ok
};

// Reads a whole regular file of at most `max_size` bytes, following links as `links` allows
// (see link_target; a link it does not allow is refused). The open never
// blocks (a FIFO in its place is refused at once), and anything but a regular file, or a
// longer one, is refused without reading it whole. The bytes are given room for `spare` more
// after them, for a reader that reads past the end (a parser's padding).
FileReadResult read_regular_file(const QString &path, qint64 max_size, qsizetype spare = 0,
                                 Links links = Links::FOLLOW);
