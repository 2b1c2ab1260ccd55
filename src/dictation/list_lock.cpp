#include "list_lock.h"

#include "native_path.h"

#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

QString ListLock::lock_path(const QString &list_path)
{
    return list_path + QStringLiteral(".lock");
}

ListLock::ListLock(const QString &list_path, int timeout_ms)
{
    const QByteArray native = path_to_bytes(lock_path(list_path));
    // Readable and writable by the group as the umask allows, so that the other typists of a
    // shared folder can take the same lock; O_NOFOLLOW keeps a planted link from being opened.
    _fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (_fd < 0)
        _fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (_fd < 0)
        return;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (::flock(_fd, LOCK_EX | LOCK_NB) == 0) {
            _held = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return; // no locks on this file system
        if (clock.elapsed() >= timeout_ms)
            return;
        const timespec pause = {0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

ListLock::~ListLock()
{
    // The lock file stays: removing it would let a third window lock a new file while a
    // second still waits on the old one.
    if (_fd >= 0) {
        if (_held)
            ::flock(_fd, LOCK_UN);
        ::close(_fd);
    }
}
