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

void sort_by_name(std::vector<DirEntry> &entries)
{
    // QString's own order compares UTF-16 units, which puts U+E000..U+FFFF after the
    // supplementary planes; compare code points instead.
    std::vector<std::u32string> keys;
    keys.reserve(entries.size());
    for (const DirEntry &e : entries) {
#ifdef _WIN32
        keys.push_back(e.name.toLower().toStdU32String());
#else
        keys.push_back(e.name.toStdU32String());
#endif
    }
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<DirEntry> sorted;
    sorted.reserve(entries.size());
    for (size_t i : order)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

bool can_list_directory(const QString &folder, QString *error)
{
    DIR *dir = ::opendir(path_to_bytes(folder).constData());
    if (!dir) {
        if (error)
            *error =
                QStringLiteral("%1 : %2").arg(QString::fromLocal8Bit(std::strerror(errno)), folder);
        return false;
    }
    ::closedir(dir);
    return true;
}

std::optional<std::vector<DirEntry>> list_directory(const QString &folder, QString *error,
                                                    bool sorted)
{
    const QByteArray native = path_to_bytes(folder);
    DIR *dir = ::opendir(native.constData());
    if (!dir) {
        if (error)
            *error =
                QStringLiteral("%1 : %2").arg(QString::fromLocal8Bit(std::strerror(errno)), folder);
        return std::nullopt;
    }
    std::vector<DirEntry> entries;
    const QByteArray prefix = native.endsWith('/') ? native : native + '/';
    int read_errno = 0;
    for (;;) {
        errno = 0;
        const dirent *ent = ::readdir(dir);
        if (!ent) {
            read_errno = errno;
            break;
        }
        const char *n = ent->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
            continue;
        DirEntry e;
        e.name = path_from_bytes(n);
        bool is_dir = false;
#ifdef DT_DIR
        if (ent->d_type == DT_DIR) {
            is_dir = true;
        } else if (ent->d_type == DT_LNK || ent->d_type == DT_UNKNOWN) {
            struct stat st = {};
            is_dir = ::stat((prefix + n).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
#else
        struct stat st = {};
        is_dir = ::stat((prefix + n).constData(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
        e.is_dir = is_dir;
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    if (read_errno != 0) {
        if (error)
            *error = QStringLiteral("%1 : %2").arg(
                QString::fromLocal8Bit(std::strerror(read_errno)), folder);
        return std::nullopt;
    }
    if (sorted)
        sort_by_name(entries);
    return entries;
}

bool is_audio_name(const QString &name)
{
    const QString ext = last_extension(name);
    return !ext.isEmpty() && AUDIO_EXTENSIONS.contains(ext.toLower());
}

std::optional<QStringList> scan_audio_paths(const QString &folder, QString *error)
{
    auto entries = list_directory(folder, error, false);
    if (!entries)
        return std::nullopt;
    std::vector<DirEntry> audio;
    for (DirEntry &e : *entries)
        if (is_audio_name(e.name))
            audio.push_back(std::move(e));
    sort_by_name(audio);
    QStringList paths;
    paths.reserve(qsizetype(audio.size()));
    for (const DirEntry &e : audio)
        paths.append(join_path(folder, e.name));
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
