#include "atomic_file.h"

#include "native_path.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The marker between a file's name and the owner and random part of its temporaries.
constexpr const char *TEMP_MARK = ".tmp-";
constexpr int TEMP_RANDOM = 6; // mkstemp's XXXXXX
constexpr qsizetype NAME_MAX_BYTES = 255;
// How much of a file is written before the disk is told to start on it.
constexpr qsizetype WRITE_PIECE = 4 * 1024 * 1024;

QString describe(int err, const QString &path)
{
    return QStringLiteral("%1 : %2").arg(QString::fromLocal8Bit(std::strerror(err)), path);
}

bool fail(QString *error, int err, const QString &path)
{
    if (error)
        *error = describe(err, path);
    return false;
}

QByteArray parent_of(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray name_of(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// This host's name as temporaries carry it: letters, digits, dots, hyphens and underscores.
const QByteArray &host_mark()
{
    static const QByteArray mark = [] {
        char buf[256] = {};
        if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0])
            return QByteArrayLiteral("_");
        QByteArray host(buf);
        for (char &c : host) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
            if (!plain)
                c = '_';
        }
        return host.left(64);
    }();
    return mark;
}

// Who wrote a temporary, read from its name: "<file>.tmp-<pid>-<host>-XXXXXX". Temporaries
// of earlier versions ("<file>.tmp-XXXXXX") name nobody.
struct TempOwner
{
    bool named = false;
    qint64 pid = 0;
    QByteArray host;
};

std::optional<TempOwner> temp_owner(const QByteArray &name, const QByteArray &prefix)
{
    if (!name.startsWith(prefix))
        return std::nullopt;
    const QByteArray rest = name.mid(prefix.size());
    if (rest.size() == TEMP_RANDOM && !rest.contains('-'))
        return TempOwner{};
    const qsizetype dash = rest.indexOf('-');
    if (dash < 1 || dash > 10 || rest.size() < dash + 2 + 1 + TEMP_RANDOM ||
        rest.at(rest.size() - TEMP_RANDOM - 1) != '-')
        return std::nullopt;
    TempOwner owner;
    bool ok = false;
    owner.pid = rest.left(dash).toLongLong(&ok);
    if (!ok || owner.pid <= 0)
        return std::nullopt;
    owner.named = true;
    owner.host = rest.mid(dash + 1, rest.size() - dash - 1 - TEMP_RANDOM - 1);
    return owner;
}

bool process_runs(qint64 pid)
{
    if (pid == qint64(::getpid()))
        return true;
    // EPERM: it runs, under another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Removes the temporaries that writes of `target` left behind when they were interrupted,
// once their writer is surely gone: a process of this host that no longer runs, or a write
// of another host (or of an earlier version, which names nobody) left untouched for a day.
// A write under way keeps its temporary recent, and a network share's locks cannot tell a
// live write from a dead one, so nothing here is decided by a lock.
void remove_stale_temporaries(const QByteArray &target)
{
    const QByteArray dir_path = parent_of(target);
    const QByteArray prefix = name_of(target) + TEMP_MARK;
    DIR *dir = ::opendir(dir_path.constData());
    if (!dir)
        return;
    const uid_t me = ::geteuid();
    const qint64 now = qint64(::time(nullptr));
    while (const dirent *ent = ::readdir(dir)) {
        const QByteArray name(ent->d_name);
        const std::optional<TempOwner> owner = temp_owner(name, prefix);
        if (!owner)
            continue;
        const QByteArray full = dir_path + '/' + name;
        struct stat st = {};
        if (::lstat(full.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me)
            continue;
        const qint64 age = now - qint64(st.st_mtim.tv_sec);
        const bool here = owner->named && owner->host == host_mark();
        if (here ? age < TEMPORARY_STALE_SECONDS || process_runs(owner->pid)
                 : age < FOREIGN_TEMPORARY_STALE_SECONDS)
            continue;
        ::unlink(full.constData());
    }
    ::closedir(dir);
}

// The template of a new temporary of `target` for mkstemp, naming this host and process.
QByteArray temp_template(const QByteArray &target)
{
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    const qsizetype fixed =
        name_of(target).size() + qsizetype(std::strlen(TEMP_MARK)) + pid.size() + 2 + TEMP_RANDOM;
    // A long file name shortens the host's (the temporary then counts as another host's).
    const QByteArray host = host_mark().left(std::max<qsizetype>(1, NAME_MAX_BYTES - fixed));
    return target + TEMP_MARK + pid + '-' + host + '-' + QByteArray(TEMP_RANDOM, 'X');
}

} // namespace

bool make_directories(const QString &dir, QString *error)
{
    const QByteArray native = path_to_bytes(QDir::cleanPath(dir));
    // Walk down the path creating what is missing, so the failing component is the one named.
    for (qsizetype i = 1; i <= native.size(); ++i) {
        if (i != native.size() && native.at(i) != '/')
            continue;
        const QByteArray part = native.left(i);
        struct stat st
        {};
        if (::stat(part.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return fail(error, ENOTDIR, path_from_bytes(part));
            continue;
        }
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return fail(error, errno, path_from_bytes(part));
    }
    return true;
}

QString link_target(const QString &path, QString *error, Links links, QString *refused_link)
{
    QByteArray cur = path_to_bytes(QFileInfo(path).absoluteFilePath());
    if (links == Links::NONE)
        return path_from_bytes(cur);
    const uid_t me = ::geteuid();
    // The system's own limit on links followed in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st = {};
        if (::lstat(cur.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path_from_bytes(cur);
        if (links == Links::OWN && st.st_uid != me) {
            if (error)
                *error = QStringLiteral("le lien symbolique « %1 » appartient à un autre "
                                        "utilisateur : il n'est pas suivi")
                             .arg(path_for_display(path_from_bytes(cur)));
            if (refused_link)
                *refused_link = path_from_bytes(cur);
            return {};
        }
        QByteArray buf(PATH_MAX, '\0');
        const ssize_t n = ::readlink(cur.constData(), buf.data(), size_t(buf.size()));
        if (n < 0) {
            fail(error, errno, path);
            return {};
        }
        buf.truncate(n);
        cur = buf.startsWith('/') ? buf : parent_of(cur) + '/' + buf;
    }
    fail(error, ELOOP, path);
    return {};
}

namespace {

// Renames `from` to `to` unless something lies at `to`: false with errno EEXIST then.
bool rename_unless_taken(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that rename: link() refuses an existing name where rename() would
    // replace it.
    if (::link(from.constData(), to.constData()) == 0) {
        if (::unlink(from.constData()) == 0)
            return true;
        const int err = errno;
        ::unlink(to.constData());
        errno = err;
        return false;
    }
    if (errno == EEXIST)
        return false;
    // No hard links either (a directory, some network file systems): check, then rename; the
    // name is one nobody could know in advance.
    struct stat st = {};
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

bool move_aside(const QString &path, const QString &suffix, QString *moved_to, QString *error)
{
    const QString base = path + suffix;
    const QByteArray from = path_to_bytes(path);
    // The plain name first; when it is taken, names with the date and a random part, which
    // nobody can take in advance to block the move.
    for (int attempt = 0; attempt < 32; ++attempt) {
        QString candidate = base;
        if (attempt > 0) {
            static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
            QString random;
            for (int i = 0; i < 8; ++i)
                random += QLatin1Char(
                    letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]);
            candidate =
                QStringLiteral("%1-%2-%3")
                    .arg(base,
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")),
                         random);
        }
        if (rename_unless_taken(from, path_to_bytes(candidate))) {
            if (moved_to)
                *moved_to = candidate;
            return true;
        }
        if (errno != EEXIST)
            return fail(error, errno, path);
    }
    return fail(error, EEXIST, base);
}

FileReadResult read_regular_file(const QString &path, qint64 max_size, qsizetype spare, Links links)
{
    FileReadResult result;
    QByteArray native = path_to_bytes(path);
    int no_follow = 0;
    if (links != Links::FOLLOW) {
        const QString end = link_target(path, &result.error, links);
        if (end.isEmpty())
            return result;
        // The end of the chain is no link; one put there since is not opened.
        native = path_to_bytes(end);
        no_follow = O_NOFOLLOW;
    }
    const int fd =
        ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | no_follow);
    if (fd < 0) {
        result.missing = errno == ENOENT;
        result.error = describe(errno, path);
        return result;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        result.error = describe(errno, path);
        ::close(fd);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        result.error = S_ISDIR(st.st_mode)
                           ? QStringLiteral("c'est un dossier, pas un fichier : %1").arg(path)
                           : QStringLiteral("ce n'est pas un fichier ordinaire : %1").arg(path);
        return result;
    }
    const QString too_large = QStringLiteral("fichier trop volumineux (plus de %1 Mo) : %2")
                                  .arg(max_size / (1024 * 1024))
                                  .arg(path);
    if (st.st_size > max_size) {
        ::close(fd);
        result.error = too_large;
        return result;
    }
    result.bytes.reserve(qsizetype(st.st_size) + spare);
    // The size stat gave is read straight into the array; what a file that grew meanwhile
    // holds beyond it goes through the buffer.
    result.bytes.resize(qsizetype(st.st_size));
    for (qsizetype got = 0; got < qsizetype(st.st_size);) {
        const ssize_t n =
            ::read(fd, result.bytes.data() + got, size_t(qsizetype(st.st_size) - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.error = describe(errno, path);
            ::close(fd);
            result.bytes.clear();
            return result;
        }
        if (n == 0) {
            // It shrank meanwhile.
            result.bytes.truncate(got);
            break;
        }
        got += n;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = describe(errno, path);
            ::close(fd);
            result.bytes.clear();
            return result;
        }
        if (n == 0)
            break;
        // A file that grows while it is read is still held to the limit.
        if (result.bytes.size() + n > max_size) {
            ::close(fd);
            result.bytes.clear();
            result.error = too_large;
            return result;
        }
        result.bytes.append(buf, n);
    }
    ::close(fd);
    result.ok = true;
    return result;
}

namespace {

WrittenFile written_file_from(const struct stat &st)
{
    return {quint64(st.st_dev),        quint64(st.st_ino),         qint64(st.st_size),
            qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec),
            qint64(st.st_ctim.tv_nsec)};
}

} // namespace

std::optional<WrittenFile> written_file_at(const QString &path)
{
    struct stat st = {};
    if (::stat(path_to_bytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return written_file_from(st);
}

bool write_file_atomically(const QString &path, QByteArrayView data, QString *error,
                           bool *read_only, const BeforeRename &before_rename, Links links)
{
    return write_file_atomically(path, data, error, read_only, before_rename, links, nullptr);
}

bool write_file_atomically(const QString &path, QByteArrayView data, QString *error,
                           bool *read_only, const BeforeRename &before_rename, Links links,
                           std::optional<WrittenFile> *written)
{
    return write_file_atomically_from(
        path, [data](const std::function<bool(QByteArrayView)> &put) { return put(data); },
        data.size(), error, read_only, before_rename, links, written);
}

bool write_file_atomically_from(const QString &path, const FileContent &content,
                                qint64 expected_size, QString *error, bool *read_only,
                                const BeforeRename &before_rename, Links links,
                                std::optional<WrittenFile> *written)
{
    if (written)
        written->reset();
    if (read_only)
        *read_only = false;
    // Through a link to the file it leads to: the user's link (a file kept elsewhere) stays.
    QString link_error;
    const QString resolved = link_target(path, &link_error, links);
    if (resolved.isEmpty()) {
        if (error)
            *error = link_error;
        return false;
    }
    const QByteArray target = path_to_bytes(resolved);
    const QByteArray dir = parent_of(target);

    // Keep the mode of the file being replaced, but not its set-user-id and set-group-id bits;
    // a new file gets the usual 0666 less umask. A link still there (Links::NONE) is replaced
    // as a name, its target never looked at.
    mode_t mode = 0666;
    struct stat st
    {};
    const bool existed = ::lstat(target.constData(), &st) == 0 && !S_ISLNK(st.st_mode);
    if (existed) {
        if (S_ISDIR(st.st_mode))
            return fail(error, EISDIR, path);
        // A rename over it would succeed in a writable folder; a file the user made read-only
        // is left as it is.
        if (::access(target.constData(), W_OK) != 0) {
            if (read_only)
                *read_only = true;
            if (error)
                *error = QStringLiteral("le fichier est en lecture seule : %1").arg(path);
            return false;
        }
        mode = st.st_mode & 01777;
    }

    // The temporaries of interrupted writes go first. Listing a folder of many thousands of
    // recordings takes a while: for a long file they are looked for beside its write, which
    // waits for that before it returns. Its own temporary is never among them (this process
    // runs).
    const bool long_file = expected_size > WRITE_PIECE;
    std::thread sweeper;
    try {
        if (long_file)
            sweeper = std::thread(remove_stale_temporaries, target);
    } catch (const std::system_error &) {
    }
    if (!sweeper.joinable())
        remove_stale_temporaries(target);
    const auto swept = qScopeGuard([&sweeper] {
        if (sweeper.joinable())
            sweeper.join();
    });

    QByteArray tmp = temp_template(target);
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, errno, path);
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(tmp.constData());
        return fail(error, err, path);
    };
    if (existed) {
        if (::fchmod(fd, mode) != 0)
            return abandon(errno);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, mode & ~mask) != 0)
            return abandon(errno);
    }

    // A long file a piece at a time, the disk told to start on each as soon as it is in
    // (without waiting for it): the fsync then waits for the last pieces only.
    qint64 done = 0;
    int write_error = 0;
    const auto put = [&](QByteArrayView data) {
        while (!data.isEmpty()) {
            // Up to the end of the piece being written.
            const qsizetype room = qsizetype(WRITE_PIECE - done % WRITE_PIECE);
            const qsizetype part = std::min(room, data.size());
            for (qsizetype in = 0; in < part;) {
                const ssize_t n = ::write(fd, data.constData() + in, size_t(part - in));
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    write_error = errno;
                    return false;
                }
                in += n;
            }
            done += part;
            data = data.sliced(part);
            // Only a head start: whatever it does, the fsync below writes and waits for it all.
            if (long_file && done % WRITE_PIECE == 0)
                ::sync_file_range(fd, off_t(done - WRITE_PIECE), off_t(WRITE_PIECE),
                                  SYNC_FILE_RANGE_WRITE);
        }
        return true;
    };
    bool complete = false;
    try {
        complete = content(put);
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.constData());
        throw;
    }
    if (!complete) {
        if (write_error)
            return abandon(write_error);
        ::close(fd);
        ::unlink(tmp.constData());
        return false;
    }
    if (long_file && done % WRITE_PIECE != 0)
        ::sync_file_range(fd, off_t(done - done % WRITE_PIECE), off_t(done % WRITE_PIECE),
                          SYNC_FILE_RANGE_WRITE);
    if (::fsync(fd) != 0)
        return abandon(errno);
    // Closed before the rename: a network share refuses to rename an open file, and reports
    // a failed write-back at the close.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        return fail(error, err, path);
    }
    // Which file was written, before the rename: what lies at the path afterwards may already
    // be another's.
    std::optional<WrittenFile> identity;
    if (written) {
        struct stat done = {};
        if (::lstat(tmp.constData(), &done) == 0 && S_ISREG(done.st_mode))
            identity = written_file_from(done);
    }
    if (before_rename) {
        QString refused;
        if (!before_rename(&refused)) {
            ::unlink(tmp.constData());
            if (error)
                *error = refused;
            return false;
        }
    }
    if (::rename(tmp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        return fail(error, err, path);
    }
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    // The rename changed its change time: taken again, and kept only if it is still that file.
    if (written && identity) {
        struct stat there = {};
        if (::lstat(target.constData(), &there) == 0) {
            WrittenFile now = written_file_from(there);
            WrittenFile was = *identity;
            was.ctime_s = now.ctime_s;
            was.ctime_ns = now.ctime_ns;
            if (now == was)
                *written = now;
        }
    }
    return true;
}
