#include "folder_scan.h"

#include "dictation_file.h"
#include "native_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <numeric>
#include <string>
#include <sys/stat.h>

const QStringList AUDIO_EXTENSIONS = {
    QStringLiteral(".ds2"), QStringLiteral(".dss"), QStringLiteral(".m4a"), QStringLiteral(".mp3"),
    QStringLiteral(".mp4"), QStringLiteral(".ogg"), QStringLiteral(".wav"), QStringLiteral(".flac"),
    // what phones and other recorders make
    QStringLiteral(".opus"), QStringLiteral(".aac"), QStringLiteral(".amr"), QStringLiteral(".3gp"),
    QStringLiteral(".wma")};

namespace {

// UTF-16 units reordered so that comparing them unit by unit orders by code point: the
// surrogates (U+10000 and up) go above U+E000..U+FFFF instead of below.
inline char16_t code_point_rank(char16_t u)
{
    if (u >= 0xD800)
        return u >= 0xE000 ? char16_t(u - 0x800) : char16_t(u + 0x2000);
    return u;
}

// From `from` on: the paths of one folder are compared after the folder they share.
bool code_point_less(const QString &a, const QString &b, qsizetype from = 0)
{
    const qsizetype n = std::min(a.size(), b.size());
    const QChar *pa = a.constData(), *pb = b.constData();
    for (qsizetype i = from; i < n; ++i) {
        const char16_t ua = pa[i].unicode(), ub = pb[i].unicode();
        if (ua != ub)
            return code_point_rank(ua) < code_point_rank(ub);
    }
    return a.size() < b.size();
}

} // namespace

void sort_by_name(std::vector<DirEntry> &entries)
{
    // QString's own order compares UTF-16 units, which puts U+E000..U+FFFF after the
    // supplementary planes; compare code points instead, in place, without a key per name.
#ifdef _WIN32
    std::vector<QString> keys;
    keys.reserve(entries.size());
    for (const DirEntry &e : entries)
        keys.push_back(e.name.toLower());
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return code_point_less(keys[a], keys[b]); });
    std::vector<DirEntry> sorted;
    sorted.reserve(entries.size());
    for (size_t i : order)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
#else
    std::stable_sort(entries.begin(), entries.end(), [](const DirEntry &a, const DirEntry &b) {
        return code_point_less(a.name, b.name);
    });
#endif
}

namespace {

QString listing_error(int error, const QString &folder)
{
    return QStringLiteral("%1 : %2").arg(QString::fromLocal8Bit(std::strerror(error)), folder);
}

// Calls `take(entry, folder)` for each entry of `folder` but "." and "..", with the folder's
// bytes ending in a slash; false (and `error` set) when the folder cannot be listed whole.
template<typename Take> bool read_entries(const QString &folder, QString *error, Take take)
{
    const QByteArray native = path_to_bytes(folder);
    DIR *dir = ::opendir(native.constData());
    if (!dir) {
        if (error)
            *error = listing_error(errno, folder);
        return false;
    }
    const QByteArray at = native.endsWith('/') ? native : native + '/';
    int read_errno = 0;
    for (;;) {
        errno = 0;
        const dirent *ent = ::readdir(dir);
        if (!ent) {
            read_errno = errno;
            break;
        }
        if (std::strcmp(ent->d_name, ".") != 0 && std::strcmp(ent->d_name, "..") != 0)
            take(*ent, at);
    }
    ::closedir(dir);
    if (read_errno != 0) {
        if (error)
            *error = listing_error(read_errno, folder);
        return false;
    }
    return true;
}

struct EntryKind
{
    bool is_dir = false;  // a symbolic link to a directory counts as one
    bool resolves = true; // false for a symbolic link that leads nowhere
};

// What an entry is, asking the file system only when the listing does not say: for a link
// (followed) or an entry of unknown type.
EntryKind kind_of(const dirent &ent, const QByteArray &folder)
{
#ifdef DT_DIR
    if (ent.d_type == DT_DIR)
        return {true, true};
    if (ent.d_type != DT_LNK && ent.d_type != DT_UNKNOWN)
        return {false, true};
#endif
    struct stat st = {};
    const bool found = ::stat((folder + ent.d_name).constData(), &st) == 0;
    return {found && S_ISDIR(st.st_mode), found};
}

void sort_paths_after(QStringList &paths, qsizetype folder_size)
{
#ifdef _WIN32
    Q_UNUSED(folder_size);
    std::vector<DirEntry> entries;
    entries.reserve(size_t(paths.size()));
    for (const QString &p : std::as_const(paths))
        entries.push_back({p, false});
    sort_by_name(entries);
    for (size_t i = 0; i < entries.size(); ++i)
        paths[qsizetype(i)] = std::move(entries[i].name);
#else
    std::stable_sort(paths.begin(), paths.end(), [folder_size](const QString &a, const QString &b) {
        return code_point_less(a, b, folder_size);
    });
#endif
}

// Whether the entry name `name` (`size` bytes) ends in an audio extension, as is_audio_name
// tells of its text, without decoding it when the extension is ASCII.
bool is_audio_entry(const char *name, size_t size)
{
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> out;
        for (const QString &e : AUDIO_EXTENSIONS)
            out.push_back(e.toStdString());
        return out;
    }();
    const char *dot = static_cast<const char *>(::memrchr(name, '.', size));
    if (!dot || dot == name || dot == name + size - 1)
        return false;
    const size_t length = size_t(name + size - dot);
    char lowered[8];
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(dot[i]);
        if (c >= 0x80)
            return is_audio_name(path_from_bytes(QByteArrayView(name, qsizetype(size))));
        if (i < sizeof lowered)
            lowered[i] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    if (length > sizeof lowered)
        return false;
    const std::string_view ext(lowered, length);
    return std::find(extensions.cbegin(), extensions.cend(), ext) != extensions.cend();
}

} // namespace

void sort_paths(QStringList &paths)
{
    sort_paths_after(paths, 0);
}

bool can_list_directory(const QString &folder, QString *error)
{
    DIR *dir = ::opendir(path_to_bytes(folder).constData());
    if (!dir) {
        if (error)
            *error = listing_error(errno, folder);
        return false;
    }
    ::closedir(dir);
    return true;
}

std::optional<std::vector<DirEntry>> list_directory(const QString &folder, QString *error,
                                                    bool sorted, bool folders_only)
{
    std::vector<DirEntry> entries;
    const bool listed = read_entries(folder, error, [&](const dirent &ent, const QByteArray &at) {
        const bool is_dir = kind_of(ent, at).is_dir;
        // A folder of recordings holds thousands of files and few folders: skip the files
        // before their names are decoded.
        if (folders_only && !is_dir)
            return;
        entries.push_back({path_from_bytes(ent.d_name), is_dir});
    });
    if (!listed)
        return std::nullopt;
    if (sorted)
        sort_by_name(entries);
    return entries;
}

bool is_audio_name(const QString &name)
{
    const QString ext = last_extension(name);
    return !ext.isEmpty() && AUDIO_EXTENSIONS.contains(ext.toLower());
}

std::optional<QStringList> scan_audio_paths(const QString &folder, QString *error,
                                            QStringList *unresolved, bool sorted)
{
    // A folder of recordings holds tens of thousands of names: each is tested as bytes and
    // made into its path in one go.
    const QString prefix = join_path(folder, QString());
    QStringList paths;
    const bool listed = read_entries(folder, error, [&](const dirent &ent, const QByteArray &at) {
        const char *n = ent.d_name;
        const size_t size = std::strlen(n);
        if (!is_audio_entry(n, size))
            return;
        const QByteArrayView bytes(n, qsizetype(size));
        QString path;
        if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; })) {
            path.reserve(prefix.size() + qsizetype(size));
            path.append(prefix).append(QLatin1StringView(bytes));
        } else {
            path = prefix + path_from_bytes(bytes);
        }
        if (unresolved && !kind_of(ent, at).resolves)
            unresolved->append(path);
        paths.append(std::move(path));
    });
    if (!listed)
        return std::nullopt;
    if (sorted)
        sort_paths_after(paths, prefix.size());
    return paths;
}

QStringList paths_not_listed(const QStringList &paths, const QStringList &listed)
{
    auto same_form = [](const QString &path) {
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    };
    // Lists this program wrote name files as the scan does; other forms are made alike only
    // for the paths not found as they are.
    const QSet<QString> exact(listed.cbegin(), listed.cend());
    std::optional<QSet<QString>> known;
    QStringList rest;
    for (const QString &path : paths) {
        if (exact.contains(path))
            continue;
        if (!known) {
            known.emplace();
            known->reserve(listed.size());
            for (const QString &l : listed)
                known->insert(same_form(l));
        }
        if (!known->contains(same_form(path)))
            rest.append(path);
    }
    return rest;
}

std::optional<FolderChanges> folder_changes(const QString &folder, const QStringList &known)
{
    std::optional<QStringList> audio = scan_audio_paths(folder);
    if (!audio)
        return std::nullopt;
    FolderChanges changes;
    changes.audio = std::move(*audio);
    const QSet<QString> seen(known.cbegin(), known.cend());
    for (const QString &path : std::as_const(changes.audio))
        if (!seen.contains(path))
            changes.appeared.append(path);
    const QSet<QString> present(changes.audio.cbegin(), changes.audio.cend());
    for (const QString &path : known)
        if (!present.contains(path) && !path_exists(path))
            changes.gone.append(path);
    return changes;
}
