#include "list_open.h"

#include "folder_scan.h"
#include "native_path.h"

#include <QSet>
#include <QThreadPool>
#include <sys/stat.h>
#include <thread>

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

DictationFilePtr new_record(const QString &path, const Json &author)
{
    auto rec = std::make_shared<DictationFile>(path);
    rec->author = author;
    return rec;
}

// The scanned paths the records do not name, in scan order; each scanned path a record names
// as it is takes that record's text, so that the two share one copy.
QStringList recordings_not_listed(QStringList &scanned, const QList<DictationFilePtr> &records)
{
    // Lists this program wrote follow the scan's order: walk both first, and look up only
    // what that walk did not pair.
    QList<qsizetype> unpaired;
    qsizetype next = 0;
    for (qsizetype i = 0; i < scanned.size(); ++i) {
        if (next < records.size() && records.at(next)->path == scanned.at(i))
            scanned[i] = records.at(next++)->path;
        else
            unpaired.append(i);
    }
    if (unpaired.isEmpty())
        return {};
    QStringList listed;
    listed.reserve(records.size());
    for (const DictationFilePtr &f : records)
        listed.append(f->path);
    QStringList rest;
    rest.reserve(unpaired.size());
    for (const qsizetype i : std::as_const(unpaired))
        rest.append(scanned.at(i));
    return paths_not_listed(rest, listed);
}

} // namespace

OpenedList open_list(const QString &folder, const QString &list_path, const Json &author)
{
    OpenedList out;
    // The folder's listing and the list file's reading wait on the disk apart: side by side.
    std::optional<QStringList> scanned;
    std::thread scan([&] { scanned = scan_audio_paths(folder); });
    std::optional<FileIdentity> before;
    ListReadResult read;
    ListStamp stamp;
    // A dangling link is no list file: the folder is listed as if there were none.
    const bool present = path_exists(list_path);
    if (present) {
        before = file_identity(list_path);
        read = read_list_file(list_path, &stamp);
    }
    scan.join();
    out.folder_audio = scanned.value_or(QStringList());

    if (!present || !read.ok) {
        out.outcome = present ? OpenedList::Outcome::UNREADABLE : OpenedList::Outcome::MISSING;
        out.error = read.error;
        out.records.reserve(out.folder_audio.size());
        for (const QString &path : std::as_const(out.folder_audio))
            out.records.append(new_record(path, author));
        out.marks = list_marks(out.records);
        return out;
    }

    out.outcome = OpenedList::Outcome::READ;
    out.records = std::move(read.records);
    out.marks = list_marks(out.records);
    const std::optional<FileIdentity> after = file_identity(list_path);
    out.current = before && after && *before == *after;
    if (out.current) {
        remember_read(stamp, out.records, out.sync);
        out.identity = after;
    } else {
        out.sync.base = base_of(out.records);
    }
    // Recordings placed in the folder since its list was written.
    const QStringList added = recordings_not_listed(out.folder_audio, out.records);
    for (const QString &path : added)
        out.records.append(new_record(path, author));
    return out;
}

void release_in_background(ReleasedList list)
{
    if (list.files.size() + list.marks.size() + list.audio.size() < 4096 &&
        (!list.sync || list.sync->base.size() < 4096))
        return;
    QThreadPool::globalInstance()->start([held = std::move(list)]() mutable { held = {}; });
}
