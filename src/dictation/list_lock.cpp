#include "list_lock.h"

#include "native_path.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>
#include <utility>

int ListLock::confirm_pause_ms = ListLock::CONFIRM_MS;
std::optional<bool> ListLock::shared_override;
int (*ListLock::remove_file)(const char *path) = ::unlink;

namespace {

// A lock file holds a few short lines; anything longer is not one of ours.
constexpr qsizetype MAX_LOCK_BYTES = 4096;
// Between its creation and its flock a lock file of this machine is unlocked for an instant.
constexpr qint64 CREATING_MS = 500;

void pause_ms(int ms)
{
    const timespec pause = {ms / 1000, long(ms % 1000) * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
}

QByteArray host_name()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QByteArrayLiteral("?");
    return QByteArray(name);
}

std::optional<QByteArray> read_small(int fd)
{
    QByteArray bytes;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || bytes.size() + n > MAX_LOCK_BYTES)
            return std::nullopt;
        if (n == 0)
            return bytes;
        bytes.append(buf, qsizetype(n));
    }
}

// The bytes of the regular file at `native`, never through a link; nothing when there is
// none or it cannot be read.
std::optional<QByteArray> read_lock_file(const QByteArray &native)
{
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st = {};
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        bytes = read_small(fd);
    ::close(fd);
    return bytes;
}

struct Owner
{
    QByteArray host;
    qint64 pid = 0;
    std::optional<qint64> since_ms; // the time it was taken, by the taker's clock
};

Owner owner_of(const QByteArray &content)
{
    Owner owner;
    for (const QByteArray &line : content.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq), value = line.mid(eq + 1);
        bool ok = false;
        if (key == "host") {
            owner.host = value;
        } else if (key == "pid") {
            owner.pid = value.toLongLong(&ok);
            if (!ok)
                owner.pid = 0;
        } else if (key == "since") {
            const qint64 since = value.toLongLong(&ok);
            if (ok)
                owner.since_ms = since;
        }
    }
    return owner;
}

qint64 mtime_ms(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

bool same_entry(const struct stat &a, const struct stat &b)
{
    return a.st_mode == b.st_mode && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The type of file system `path` is on, or of its folder's when `path` does not exist (a lock
// file not made yet); nothing when neither can be asked.
std::optional<unsigned long> file_system_type(const QString &path)
{
    QByteArray native = path_to_bytes(path);
    struct statfs fs = {};
    if (::statfs(native.constData(), &fs) != 0) {
        const qsizetype slash = native.lastIndexOf('/');
        native = slash > 0 ? native.left(slash) : QByteArrayLiteral(".");
        if (::statfs(native.constData(), &fs) != 0)
            return std::nullopt;
    }
    return static_cast<unsigned long>(fs.f_type);
}

} // namespace

QString ListLock::lock_path(const QString &list_path)
{
    return list_path + QStringLiteral(".lock");
}

bool ListLock::on_shared_file_system(const QString &path)
{
    if (shared_override)
        return *shared_override;
    const std::optional<unsigned long> type = file_system_type(path);
    if (!type)
        return false;
    switch (*type) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFE534D42UL: // SMB2
    case 0xFF534D42UL: // CIFS
    case 0x65735546UL: // FUSE (smbnetfs, sshfs, cloud folders)
    case 0x73757245UL: // Coda
    case 0x5346414FUL: // AFS
    case 0x00C36400UL: // Ceph
    case 0x01021997UL: // 9p
    case 0x7461636FUL: // OCFS2
    case 0x01161970UL: // GFS2
        return true;
    default:
        return false;
    }
}

bool ListLock::on_local_disk(const QString &path)
{
    if (shared_override)
        return !*shared_override;
    const std::optional<unsigned long> type = file_system_type(path);
    if (!type)
        return false;
    // Only file systems known to be of this machine alone, whose change times move with every
    // write: anything else (FUSE, a share, one not known, one that could not be asked) is
    // read again rather than trusted.
    switch (*type) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x01021994UL: // tmpfs
    case 0x858458F6UL: // ramfs
    case 0x9123683EUL: // Btrfs
    case 0x58465342UL: // XFS
    case 0xF2F52010UL: // F2FS
    case 0x2FC12FC1UL: // ZFS
    case 0x794C7630UL: // overlayfs
    case 0xCA451A4EUL: // bcachefs
    case 0x3153464AUL: // JFS
    case 0x52654973UL: // ReiserFS
        return !on_shared_file_system(path);
    default:
        return false;
    }
}

ListLock::ListLock(const QString &list_path, int timeout_ms)
    : _native(path_to_bytes(lock_path(list_path)))
{
    const int confirm_ms = on_shared_file_system(lock_path(list_path)) ? confirm_pause_ms : 0;
    _content = "host=" + host_name() + "\npid=" + QByteArray::number(qint64(::getpid())) +
               "\ntime=" + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1() +
               "\nsince=" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) +
               "\ntoken=" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + '\n';
    QElapsedTimer clock;
    clock.start();
    int retries = 0;
    for (;;) {
        switch (_try_once(confirm_ms)) {
        case Attempt::HELD:
            _held = true;
            _busy = false;
            return;
        case Attempt::REFUSED:
            return;
        case Attempt::RETRY:
            // A stale lock went: at once again, a few times (another window may be just as
            // quick), then as for a held one.
            if (++retries < 8)
                continue;
            _busy = true;
            break;
        case Attempt::TAKEN:
            _busy = true;
            break;
        }
        if (clock.elapsed() >= timeout_ms)
            return;
        // Apart, so that two machines waiting on each other do not try in step.
        pause_ms(20 + int(QRandomGenerator::global()->bounded(40)));
    }
}

ListLock::Attempt ListLock::_try_once(int confirm_ms)
{
    const int fd = ::open(_native.constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        if (errno == EINTR)
            return Attempt::RETRY;
        if (errno != EEXIST)
            return Attempt::REFUSED; // a read-only folder, a folder gone
        return _stale(_native) ? Attempt::RETRY : Attempt::TAKEN;
    }
    // Where flock works, a waiter of this machine tells a live lock from a stale one by it.
    ::flock(fd, LOCK_EX | LOCK_NB);
    qsizetype written = 0;
    while (written < _content.size()) {
        const ssize_t n =
            ::write(fd, _content.constData() + written, size_t(_content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    if (written < _content.size() || ::fsync(fd) != 0) {
        // A full disk: no lock can be had, and none is left behind.
        ::unlink(_native.constData());
        ::close(fd);
        return Attempt::REFUSED;
    }
    if (confirm_ms > 0) {
        // Another client may have created the same name meanwhile without seeing ours: once
        // the share has had time to settle, the file must still say it is ours.
        pause_ms(confirm_ms);
        if (read_lock_file(_native) != _content) {
            ::close(fd); // the file there is someone else's now
            return Attempt::TAKEN;
        }
    }
    _fd = fd;
    return Attempt::HELD;
}

bool ListLock::_stale(const QByteArray &native) const
{
    struct stat st = {};
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT; // gone meanwhile: try again
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 age = now - mtime_ms(st);
    const bool shared = on_shared_file_system(path_from_bytes(native));
    std::optional<QByteArray> content;
    bool unlocked = false;
    if (S_ISREG(st.st_mode)) {
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
                unlocked = true;
                ::flock(fd, LOCK_UN);
            } else if (errno == EWOULDBLOCK) {
                ::close(fd);
                return false; // held by a live process of this machine
            }
            content = read_small(fd);
            ::close(fd);
        }
    }
    const Owner owner = content ? owner_of(*content) : Owner();
    const bool here = owner.pid > 0 && owner.host == host_name();
    bool stale = false;
    if (here && (::kill(pid_t(owner.pid), 0) == 0 || errno != ESRCH)) {
        // Its taker still runs here: stale only by age, as below.
        stale = age > STALE_MS && owner.since_ms && now - *owner.since_ms > STALE_MS;
    } else if (here) {
        stale = true; // its taker ended without giving it back
    } else if (!shared && unlocked && content && (!content->isEmpty() || age > CREATING_MS)) {
        // On a local file system every taker holds the flock while it holds the lock: an
        // unlocked file is left over (from a crash, or from an older version, which leaves an
        // empty one for good).
        stale = true;
    } else {
        stale = age > STALE_MS && (!owner.since_ms || now - *owner.since_ms > STALE_MS);
    }
    if (!stale)
        return false;
    // Removed only when it is still the one judged, never one just taken by another window.
    struct stat again = {};
    if (::lstat(native.constData(), &again) != 0)
        return errno == ENOENT;
    if (!same_entry(st, again) ||
        (content && S_ISREG(again.st_mode) && read_lock_file(native) != content))
        return false;
    return ::unlink(native.constData()) == 0 || errno == ENOENT;
}

void ListLock::release()
{
    if (_fd < 0)
        return;
    if (_held && read_lock_file(_native) == _content) {
        // Removed while still locked where it can be, so that a waiter never takes the
        // moment between for a stale file and loses the lock it then takes to this unlink;
        // a share refuses to remove an open file.
        if (remove_file(_native.constData()) != 0) {
            ::close(std::exchange(_fd, -1));
            // A FUSE client (smbnetfs) closes its handle on the server only after close()
            // has returned: until then the share still refuses. Left there, the file would
            // keep every other window waiting for a live lock, then saving without one.
            QElapsedTimer clock;
            clock.start();
            while (remove_file(_native.constData()) != 0 && (errno == EBUSY || errno == EINTR) &&
                   clock.elapsed() < RELEASE_RETRY_MS)
                pause_ms(10);
        }
    }
    if (_fd >= 0)
        ::close(std::exchange(_fd, -1));
    _held = false;
}

ListLock::~ListLock()
{
    release();
}
