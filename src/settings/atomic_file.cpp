#include "atomic_file.h"

#include "native_path.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The marker between a file's name and the random part of its temporaries.
constexpr const char *TEMP_MARK = ".tmp-";
constexpr int TEMP_RANDOM = 6; // mkstemp's XXXXXX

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

// Removes the temporaries that writes of `target` left behind when they were interrupted. A
// write holds a lock on its temporary for as long as it runs, so one that can be locked
// belongs to no live write: that of another instance saving the same file is left alone.
void remove_stale_temporaries(const QByteArray &target)
{
    const QByteArray dir_path = parent_of(target);
    const QByteArray prefix = name_of(target) + TEMP_MARK;
    DIR *dir = ::opendir(dir_path.constData());
    if (!dir)
        return;
    const uid_t me = ::geteuid();
    while (const dirent *ent = ::readdir(dir)) {
        const QByteArray name(ent->d_name);
        if (name.size() != prefix.size() + TEMP_RANDOM || !name.startsWith(prefix))
            continue;
        const QByteArray full = dir_path + '/' + name;
        const int fd = ::open(full.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st = {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(full.constData());
        ::close(fd);
    }
    ::closedir(dir);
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

QString link_target(const QString &path, QString *error)
{
    QByteArray cur = path_to_bytes(QFileInfo(path).absoluteFilePath());
    // The system's own limit on links followed in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st = {};
        if (::lstat(cur.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path_from_bytes(cur);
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

bool move_aside(const QString &path, const QString &suffix, QString *moved_to, QString *error)
{
    const QString base = path + suffix;
    const QByteArray from = path_to_bytes(path);
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = n == 1 ? base : QStringLiteral("%1-%2").arg(base).arg(n);
        const QByteArray target = path_to_bytes(candidate);
        // link() refuses an existing name where rename() would replace it, so two instances
        // setting files aside at once cannot take the same name.
        if (::link(from.constData(), target.constData()) == 0) {
            if (::unlink(from.constData()) != 0) {
                const int err = errno;
                ::unlink(target.constData());
                return fail(error, err, path);
            }
        } else if (errno == EEXIST) {
            continue;
        } else {
            // No hard links here (a directory, a file system without them): check, then rename.
            struct stat st = {};
            if (::lstat(target.constData(), &st) == 0)
                continue;
            if (::rename(from.constData(), target.constData()) != 0)
                return fail(error, errno, path);
        }
        if (moved_to)
            *moved_to = candidate;
        return true;
    }
    return fail(error, EEXIST, base);
}

FileReadResult read_regular_file(const QString &path, qint64 max_size, qsizetype spare)
{
    FileReadResult result;
    const QByteArray native = path_to_bytes(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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

bool write_file_atomically(const QString &path, QByteArrayView data, QString *error,
                           bool *read_only)
{
    if (read_only)
        *read_only = false;
    // Through a link to the file it leads to: the user's link (a file kept elsewhere) stays.
    QString link_error;
    const QString resolved = link_target(path, &link_error);
    if (resolved.isEmpty()) {
        if (error)
            *error = link_error;
        return false;
    }
    const QByteArray target = path_to_bytes(resolved);
    const QByteArray dir = parent_of(target);

    // Keep the mode of the file being replaced; a new file gets the usual 0666 less umask.
    mode_t mode = 0666;
    struct stat st
    {};
    bool existed = ::stat(target.constData(), &st) == 0;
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
        mode = st.st_mode & 07777;
    }

    remove_stale_temporaries(target);

    QByteArray tmp = target + TEMP_MARK + QByteArray(TEMP_RANDOM, 'X');
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, errno, path);
    // Held until the temporary is renamed: tells a later write that this one still runs.
    ::flock(fd, LOCK_EX | LOCK_NB);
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

    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return abandon(errno);
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (::rename(tmp.constData(), target.constData()) != 0)
        return abandon(errno);
    // The data reached the disk (fsync above) and the rename is done: a late close error
    // changes nothing.
    ::close(fd);
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}
