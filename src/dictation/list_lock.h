#pragma once

#include <QString>

// An advisory lock on a file beside a folder list file, held by every Quillory window while it
// reads, merges and writes that list, so that two saves never interleave. Other programs that
// do not take it are not kept out; the merge still protects their changes.
class ListLock
{
public:
    // The lock file that guards `list_path`.
    static QString lock_path(const QString &list_path);

    // Waits at most `timeout_ms` for the lock. A lock held by a process that hangs, or a file
    // system without locks, leaves held() false once the time is up.
    explicit ListLock(const QString &list_path, int timeout_ms = 2000);
    ~ListLock();
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;

    bool held() const { return _held; }

private:
    int _fd = -1;
    bool _held = false;
};
