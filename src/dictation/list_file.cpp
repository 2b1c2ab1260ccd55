#include "list_file.h"

#include "atomic_file.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString system_error(int err, const QString &path)
{
    return QStringLiteral("%1 : %2").arg(QString::fromLocal8Bit(std::strerror(err)), path);
}

QString type_word(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return QStringLiteral("une valeur booléenne");
    case Json::value_t::null:
        return QStringLiteral("null");
    default:
        return QStringLiteral("un nombre");
    }
}

} // namespace

ListMarks list_marks(const QList<DictationFilePtr> &files)
{
    ListMarks marks;
    marks.reserve(files.size());
    for (const DictationFilePtr &f : files)
        marks.append({f, int(f->status)});
    return marks;
}

Json list_to_json(const QList<DictationFilePtr> &files)
{
    Json list = Json::array();
    for (const DictationFilePtr &f : files)
        list.push_back(f->to_dict());
    return list;
}

ListReadResult records_from_json(const Json &value)
{
    ListReadResult result;
    if (value.is_array()) {
        for (const Json &element : value) {
            DictationFilePtr rec = DictationFile::from_dict(element);
            if (rec && path_exists(rec->path))
                result.records.append(std::move(rec));
        }
    } else if (!value.is_object() && !value.is_string()) {
        // An object or a text walks to no record at all; these cannot be walked.
        result.error =
            QStringLiteral("la liste contient %1 au lieu d'un tableau").arg(type_word(value));
        return result;
    }
    result.ok = true;
    return result;
}

ListReadResult read_list_file(const QString &path)
{
    ListReadResult result;
    // Plain system calls, so that a directory or a special file in its place is reported
    // with the system's own words.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = system_error(errno, path);
        return result;
    }
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        result.error = system_error(EISDIR, path);
        return result;
    }
    std::string text;
    if (S_ISREG(st.st_mode) && st.st_size > 0)
        text.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            result.error = system_error(err, path);
            return result;
        }
        if (n == 0)
            break;
        text.append(buf, size_t(n));
    }
    ::close(fd);

    const JsonParseResult parsed = parse_json(text);
    if (!parsed.value) {
        result.error = QString::fromStdString(parsed.error);
        return result;
    }
    return records_from_json(*parsed.value);
}

bool write_list_file(const QString &path, const QList<DictationFilePtr> &files, QString *error)
{
    return write_file_atomically(path, QByteArray::fromStdString(write_json(list_to_json(files))),
                                 error);
}

bool move_aside(const QString &path, QString *backup, QString *error)
{
    const QString base = path + QStringLiteral(".illisible");
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = n == 1 ? base : QStringLiteral("%1-%2").arg(base).arg(n);
        const QByteArray target = QFile::encodeName(candidate);
        struct stat st = {};
        if (::lstat(target.constData(), &st) == 0)
            continue;
        if (::rename(QFile::encodeName(path).constData(), target.constData()) != 0) {
            if (error)
                *error = system_error(errno, path);
            return false;
        }
        if (backup)
            *backup = candidate;
        return true;
    }
    if (error)
        *error = system_error(EEXIST, base);
    return false;
}
