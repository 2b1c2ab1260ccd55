#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The lock of a folder list file, held by every Quillory window while it reads, merges and
// writes that list, so that two saves never interleave, from this machine or another one that
// mounts the same share. It is a file beside the list, created only when none is there
// (O_EXCL), never through a link, holding who took it (host, process, time and a random
// token); an flock on it keeps out the windows of this machine, and older versions that only
// flock the same name. On a network or FUSE file system, where another client may create the
// same name at the same moment without either seeing the other, the file is read back after
// a pause longer than the share's delay before the lock counts as held. Other programs that
// take neither are not kept out; the merge and the save's checks still protect their changes.
class ListLock
{
public:
    // The lock file that guards `list_path`.
    static QString lock_path(const QString &list_path);

    // A lock file left by a process that no longer runs on this machine is taken over at once;
    // one left by another machine, once neither the time written inside nor its modification
    // time is within this (a save holds the lock for seconds: a read, a merge, a write and a
    // read-back, even of the largest list over a slow link, take far less). Both must be old,
    // so that one machine's clock running late does not make a live lock look stale.
    static constexpr int STALE_MS = 30000;
    // How long a lock file just created on a share is left before it is read back: longer
    // than the second another client may take to see a change there.
    static constexpr int CONFIRM_MS = 1500;
    static int confirm_pause_ms; // CONFIRM_MS; shorter in tests
    // Takes every folder for a share, or none (tests of a share's rules on a local folder);
    // nothing decides by the file system.
    static std::optional<bool> shared_override;
    // How long a lock file the share refuses to remove yet (EBUSY, its handle still being
    // closed there) is tried again when the lock is given back.
    static constexpr int RELEASE_RETRY_MS = 2000;
    // Removes a file (unlink); tests make it refuse as a share does.
    static int (*remove_file)(const char *path);

    // Waits at most `timeout_ms` for the lock. A lock held by a process that hangs, one that
    // cannot be told from a live one (a link planted in its place), or a folder where no file
    // can be created, leaves held() false once the time is up.
    explicit ListLock(const QString &list_path, int timeout_ms = 2000);
    ~ListLock();
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;

    bool held() const { return _held; }
    // Whether the wait ended because the lock is taken by someone (as opposed to a folder
    // where none can be made).
    bool busy() const { return _busy; }
    // Gives the lock back before the object goes.
    void release();

    // Whether files at `path` may be created by another client without this machine seeing
    // it at once: network and FUSE file systems.
    static bool on_shared_file_system(const QString &path);
    // Whether `path` is surely on a disk of this machine alone (ext4, tmpfs, Btrfs and the
    // like): false on a share, a FUSE mount, a file system not known, or when it cannot tell.
    static bool on_local_disk(const QString &path);

private:
    enum class Attempt
    {
        HELD,
        TAKEN,   // someone else holds it: wait
        RETRY,   // a stale lock was removed: try again at once
        REFUSED, // no lock file can be made here
    };
    Attempt _try_once(int confirm_ms);
    bool _stale(const QByteArray &native) const;

    QByteArray _native;
    QByteArray _content;
    int _fd = -1;
    bool _held = false;
    bool _busy = false;
};
