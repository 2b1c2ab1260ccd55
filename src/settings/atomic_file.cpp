#include "atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

} // namespace

bool make_directories(const QString &dir, QString *error)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(dir));
    // Walk down the path creating what is missing, so the failing component is the one named.
    for (qsizetype i = 1; i <= native.size(); ++i) {
        if (i != native.size() && native.at(i) != '/')
            continue;
        const QByteArray part = native.left(i);
        struct stat st
        {};
        if (::stat(part.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return fail(error, ENOTDIR, QFile::decodeName(part));
            continue;
        }
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return fail(error, errno, QFile::decodeName(part));
    }
    return true;
}

bool write_file_atomically(const QString &path, const QByteArray &data, QString *error)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray dir = QFile::encodeName(info.absolutePath());

    // Keep the mode of the file being replaced; a new file gets the usual 0666 less umask.
    mode_t mode = 0666;
    struct stat st
    {};
    bool existed = ::stat(target.constData(), &st) == 0;
    if (existed) {
        if (S_ISDIR(st.st_mode))
            return fail(error, EISDIR, path);
        mode = st.st_mode & 07777;
    }

    QByteArray tmp = target + ".tmp-XXXXXX";
    const int fd = ::mkstemp(tmp.data());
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
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        return fail(error, err, path);
    }
    if (::rename(tmp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        return fail(error, err, path);
    }
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}
