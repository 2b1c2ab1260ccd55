#include "list_open.h"

#include "folder_scan.h"
#include "native_path.h"

#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <time.h>

std::optional<FileIdentity> file_identity(const QString &path)
{
    struct stat st = {};
    if (::stat(path_to_bytes(path).constData(), &st) != 0)
        return std::nullopt;
    FileIdentity id;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.modified_ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changed_ns = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

namespace {

qint64 wall_clock_ns()
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Whether the file last changed long enough before it was looked at that any later write,
// even one in place, shows as a change time of its own: within one tick of the file system's
// clock two writes may leave the same change time, and one made while the list was read
// would go unseen. A time of whole seconds is taken for a clock of seconds.
bool settled(const WrittenFile &file, qint64 looked_at_ns)
{
    const qint64 tick_ns = file.ctime_ns == 0 ? 2000000000 : 100000000;
    return looked_at_ns - (file.ctime_s * 1000000000 + file.ctime_ns) > tick_ns;
}

DictationFilePtr new_record(const QString &path, const Json &author)
{
    auto rec = std::make_shared<DictationFile>(path);
    rec->author = author;
    return rec;
}

// The folder's audio entries, listed on a thread of their own while the list file is read,
// and what that listing tells the reader: an entry it found is there, unless it is a link
// leading nowhere; anything else is asked of the disk. Each entry found for a record is
// marked: the others are the recordings the list lacks.
class ScannedFolder final : public FileLookup
{
public:
    explicit ScannedFolder(const QString &folder) : _disk(folder)
    {
        _scan = std::thread([this, folder] { _list(folder); });
    }
    ~ScannedFolder() override { prepare(); }
    ScannedFolder(const ScannedFolder &) = delete;
    ScannedFolder &operator=(const ScannedFolder &) = delete;

    void prepare() override
    {
        if (_scan.joinable())
            _scan.join();
    }
    bool find(QString &path) const override
    {
        const auto at = _index.constFind(path);
        if (at == _index.cend())
            return _disk.exists(path);
        const bool there = !_unresolved.contains(path) || _disk.exists(path);
        if (there) {
            _found[size_t(*at)].store(true, std::memory_order_relaxed);
            path = paths.at(*at);
        }
        return there;
    }

    // After prepare(): the entries in the file system's order (empty if unlistable).
    QStringList paths;
    // Whether the entry at `i` was found for a record.
    bool found(qsizetype i) const { return _found[size_t(i)].load(std::memory_order_relaxed); }

private:
    void _list(const QString &folder)
    {
        QStringList unresolved;
        paths = scan_audio_paths(folder, nullptr, &unresolved, false).value_or(QStringList());
        _found = std::make_unique<std::atomic<bool>[]>(size_t(paths.size()));
        _index.reserve(paths.size());
        for (qsizetype i = 0; i < paths.size(); ++i)
            _index.insert(paths.at(i), i);
        _unresolved = QSet<QString>(unresolved.cbegin(), unresolved.cend());
    }

    DiskLookup _disk;
    QHash<QString, qsizetype> _index;
    QSet<QString> _unresolved;
    mutable std::unique_ptr<std::atomic<bool>[]> _found;
    std::thread _scan;
};

// The scanned entries no record was found at, in name order, less those a record names in
// another form.
QStringList recordings_not_listed(const ScannedFolder &scan, const QStringList &scanned,
                                  const QList<DictationFilePtr> &records)
{
    QStringList rest;
    for (qsizetype i = 0; i < scanned.size(); ++i)
        if (!scan.found(i))
            rest.append(scanned.at(i));
    if (rest.isEmpty())
        return {};
    sort_paths(rest);
    QStringList listed;
    listed.reserve(records.size());
    for (const DictationFilePtr &f : records)
        listed.append(f->path);
    return paths_not_listed(rest, listed);
}

} // namespace

OpenedList open_list(const QString &folder, const QString &list_path, const Json &author)
{
    OpenedList out;
    // The folder's listing and the list file's reading wait on the disk apart: side by side.
    ScannedFolder scan(folder);
    std::optional<FileIdentity> before;
    ListReadResult read;
    ListStamp stamp;
    // A dangling link is no list file: the folder is listed as if there were none.
    const bool present = path_exists(list_path);
    std::optional<WrittenFile> read_file;
    qint64 looked_at_ns = 0;
    if (present) {
        before = file_identity(list_path);
        looked_at_ns = wall_clock_ns();
        read_file = written_file_at(list_path);
        read = read_list_file(list_path, &stamp, &scan);
        if (!read.ok && path_exists(list_path)) {
            // Another client's write may still be arriving (a share shows a file cut at the
            // size it had cached): read once more a moment later before it counts as
            // unreadable, which would have it moved aside at the next save.
            const timespec pause = {0, long(TORN_READ_PAUSE_MS) * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
            before = file_identity(list_path);
            looked_at_ns = wall_clock_ns();
            read_file = written_file_at(list_path);
            read = read_list_file(list_path, &stamp);
        }
    }
    if (present && read.ok) {
        out.outcome = OpenedList::Outcome::READ;
        out.records = std::move(read.records);
        out.marks = list_marks(out.records);
        const std::optional<FileIdentity> after = file_identity(list_path);
        out.current = before && after && *before == *after;
        // What is kept of the read needs no listing: made while it may still run.
        if (out.current) {
            remember_read(stamp, out.records, out.sync, read.elements);
            out.identity = after;
            // The file read, which holds these bytes while it says the same: on a local disk
            // the first save does not read it again (see still_own_write).
            if (read_file && written_file_at(list_path) == read_file &&
                settled(*read_file, looked_at_ns))
                out.sync.own_file = read_file;
        } else {
            out.sync.base = base_of(out.records);
        }
    }
    scan.prepare();
    out.folder_audio = scan.paths;

    if (out.outcome != OpenedList::Outcome::READ) {
        out.outcome = present ? OpenedList::Outcome::UNREADABLE : OpenedList::Outcome::MISSING;
        out.error = read.error;
        sort_paths(out.folder_audio);
        out.records.reserve(out.folder_audio.size());
        for (const QString &path : std::as_const(out.folder_audio))
            out.records.append(new_record(path, author));
        out.marks = list_marks(out.records);
        return out;
    }
    // Recordings placed in the folder since its list was written.
    const QStringList added = recordings_not_listed(scan, out.folder_audio, out.records);
    for (const QString &path : added)
        out.records.append(new_record(path, author));
    return out;
}

void release_in_background(ReleasedList list)
{
    qsizetype held = list.files.size() + list.marks.size() + list.audio.size();
    for (const QList<DictationFilePtr> &other : list.lists)
        held += other.size();
    if (held < 4096 && (!list.sync || list.sync->base.size() < 4096))
        return;
    QThreadPool::globalInstance()->start([held = std::move(list)]() mutable { held = {}; });
}
