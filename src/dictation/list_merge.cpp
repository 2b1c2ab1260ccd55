#include "list_merge.h"

#include "list_file.h"
#include "list_lock.h"

#include <QFile>
#include <QHash>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A list file of 10,000 records is about 2 MB; anything far larger is not one.
constexpr qint64 MAX_LIST_BYTES = 64 * 1024 * 1024;

QStringList keys_of(const QList<DictationFilePtr> &files)
{
    QHash<QString, int> seen;
    seen.reserve(files.size());
    QStringList keys;
    keys.reserve(files.size());
    for (const DictationFilePtr &f : files) {
        const int n = seen[f->path]++;
        keys.append(n == 0 ? f->path : f->path + QChar(0) + QString::number(n));
    }
    return keys;
}

QHash<QString, qsizetype> index_of(const QStringList &keys)
{
    QHash<QString, qsizetype> index;
    index.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i)
        index.insert(keys.at(i), i);
    return index;
}

enum class BytesState
{
    MISSING,
    READ,
    UNREADABLE
};

BytesState read_bytes(const QString &path, QByteArray *bytes)
{
    const QByteArray native = QFile::encodeName(path);
    // Without blocking: a FIFO put in the list file's place must not hang the window.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        struct stat st = {};
        return ::lstat(native.constData(), &st) == 0 ? BytesState::UNREADABLE : BytesState::MISSING;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_LIST_BYTES) {
        ::close(fd);
        return BytesState::UNREADABLE;
    }
    bytes->clear();
    bytes->reserve(qsizetype(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || bytes->size() + n > MAX_LIST_BYTES) {
            ::close(fd);
            return BytesState::UNREADABLE;
        }
        if (n == 0)
            break;
        bytes->append(buf, qsizetype(n));
    }
    ::close(fd);
    return BytesState::READ;
}

} // namespace

ListMergeResult merge_lists(const QList<DictationFilePtr> &base,
                            const QList<DictationFilePtr> &mine,
                            const QList<DictationFilePtr> &disk)
{
    const QStringList kb = keys_of(base), km = keys_of(mine), kd = keys_of(disk);
    const QHash<QString, qsizetype> ib = index_of(kb), im = index_of(km), id = index_of(kd);
    ListMergeResult result;

    // This window's record for key `k` at `i`, or nothing when it goes.
    auto mine_side = [&](qsizetype i) -> DictationFilePtr {
        const DictationFilePtr &m = mine.at(i);
        const auto b = ib.constFind(km.at(i));
        const auto d = id.constFind(km.at(i));
        const DictationFile *base_rec = b == ib.constEnd() ? nullptr : base.at(*b).get();
        if (d == id.constEnd()) {
            // Added here, or removed there: kept when added or changed here.
            if (!base_rec || !(*m == *base_rec))
                return m;
            ++result.from_disk;
            return nullptr;
        }
        const DictationFile &theirs = *disk.at(*d);
        const bool changed_here =
            base_rec ? !(*m == *base_rec) : m->status != DictationStatus::TODO;
        if (!changed_here && !(*m == theirs)) {
            *m = theirs;
            ++result.from_disk;
        }
        return m;
    };

    // Records only this window holds, grouped after the disk record they followed here.
    QHash<qsizetype, QList<qsizetype>> after; // disk index (-1: before all) -> mine indexes
    qsizetype anchor = -1;
    for (qsizetype i = 0; i < mine.size(); ++i) {
        const auto d = id.constFind(km.at(i));
        if (d != id.constEnd())
            anchor = *d;
        else
            after[anchor].append(i);
    }

    result.records.reserve(std::max(mine.size(), disk.size()));
    auto emit_after = [&](qsizetype disk_index) {
        const auto it = after.constFind(disk_index);
        if (it == after.constEnd())
            return;
        for (qsizetype i : *it)
            if (DictationFilePtr r = mine_side(i))
                result.records.append(std::move(r));
    };
    emit_after(-1);
    for (qsizetype j = 0; j < disk.size(); ++j) {
        const QString &k = kd.at(j);
        const auto m = im.constFind(k);
        if (m != im.constEnd()) {
            if (DictationFilePtr r = mine_side(*m))
                result.records.append(std::move(r));
        } else {
            // Added there, or removed here: kept when added or changed there.
            const auto b = ib.constFind(k);
            if (b == ib.constEnd() || !(*disk.at(j) == *base.at(*b))) {
                result.records.append(disk.at(j));
                ++result.from_disk;
            }
        }
        emit_after(j);
    }
    return result;
}

QList<DictationFilePtr> copy_records(const QList<DictationFilePtr> &files)
{
    QList<DictationFilePtr> copies;
    copies.reserve(files.size());
    for (const DictationFilePtr &f : files)
        copies.append(std::make_shared<DictationFile>(*f));
    return copies;
}

std::optional<QByteArray> read_list_bytes(const QString &path)
{
    QByteArray bytes;
    if (read_bytes(path, &bytes) != BytesState::READ)
        return std::nullopt;
    return bytes;
}

bool list_changed_outside(const QString &path, const ListSyncState &state,
                          std::optional<QByteArray> *now)
{
    QByteArray bytes;
    const BytesState got = read_bytes(path, &bytes);
    if (now)
        *now = got == BytesState::READ ? std::optional<QByteArray>(bytes) : std::nullopt;
    switch (got) {
    case BytesState::MISSING:
        // A list file deleted meanwhile has nothing to merge: this window's list is written.
        return false;
    case BytesState::UNREADABLE:
        return true;
    case BytesState::READ:
        break;
    }
    return !state.known || *state.known != bytes;
}

MergedSave save_list_merged(const QString &path, ListSyncState &state,
                            const QList<DictationFilePtr> &mine, int lock_timeout_ms)
{
    MergedSave result;
    const ListLock lock(path, lock_timeout_ms);
    result.locked = lock.held();
    result.records = mine;

    std::optional<QByteArray> now;
    if (list_changed_outside(path, state, &now)) {
        ListReadResult disk;
        if (now)
            disk = read_list_file(path);
        if (disk.ok) {
            ListMergeResult merged = merge_lists(state.base, mine, disk.records);
            result.records = std::move(merged.records);
            result.merged = true;
            // The disk's state is taken in even if the write below fails.
            state.base = copy_records(disk.records);
            state.known = now;
        } else if (!move_aside(path, &result.backup, &result.error)) {
            return result;
        }
    }

    if (!write_list_file(path, result.records, &result.error))
        return result;
    result.ok = true;
    state.base = copy_records(result.records);
    state.known = read_list_bytes(path);
    return result;
}
