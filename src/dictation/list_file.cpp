#include "list_file.h"

#include "atomic_file.h"

#include <QFile>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

namespace dom = simdjson::dom;

// Why the quick reader leaves a text to the general one: anything it is not sure to read
// exactly as the general reader would (errors included, whose words come from that reader).
struct NotQuick
{};

template<typename T> T take(simdjson::simdjson_result<T> &&result)
{
    T value;
    if (std::move(result).get(value) != simdjson::SUCCESS)
        throw NotQuick{};
    return value;
}

// A value as the general reader holds it; `depth` counts the containers around it.
Json to_json(dom::element value, int depth)
{
    switch (value.type()) {
    case dom::element_type::STRING:
        return Json(std::string(take(value.get_string())));
    case dom::element_type::BOOL:
        return Json(take(value.get_bool()));
    case dom::element_type::NULL_VALUE:
        return Json(nullptr);
    case dom::element_type::INT64:
        return Json(take(value.get_int64()));
    case dom::element_type::UINT64:
        return Json(take(value.get_uint64()));
    case dom::element_type::DOUBLE: {
        const double d = take(value.get_double());
        // "-0" is a whole number to the general reader, "-0.0" is not: leave both to it.
        if (d == 0.0 && std::signbit(d))
            throw NotQuick{};
        return Json(d);
    }
    case dom::element_type::ARRAY: {
        if (depth + 1 > MAX_JSON_DEPTH)
            throw NotQuick{};
        Json out = Json::array();
        for (dom::element e : take(value.get_array()))
            out.push_back(to_json(e, depth + 1));
        return out;
    }
    case dom::element_type::OBJECT: {
        if (depth + 1 > MAX_JSON_DEPTH)
            throw NotQuick{};
        Json out = Json::object();
        for (dom::key_value_pair kv : take(value.get_object()))
            out[std::string(kv.key)] = to_json(kv.value, depth + 1); // the last one counts
        return out;
    }
    }
    throw NotQuick{};
}

// Whether something exists at a record's path. Records of the list file's own folder are
// looked up from that folder, which spares the system a walk along the whole path each.
class Existence
{
public:
    explicit Existence(const QString &list_path)
    {
        const qsizetype slash = list_path.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return;
        _prefix = list_path.left(slash + 1);
        _dir = ::open(QFile::encodeName(_prefix).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Existence()
    {
        if (_dir >= 0)
            ::close(_dir);
    }
    Existence(const Existence &) = delete;
    Existence &operator=(const Existence &) = delete;

    bool operator()(const QString &path) const
    {
        if (_dir >= 0 && path.size() > _prefix.size() && path.startsWith(_prefix) &&
            path.indexOf(QLatin1Char('/'), _prefix.size()) < 0) {
            struct stat st = {};
            const QByteArray name = QFile::encodeName(path.mid(_prefix.size()));
            return ::fstatat(_dir, name.constData(), &st, 0) == 0;
        }
        return path_exists(path);
    }

private:
    QString _prefix;
    int _dir = -1;
};

// The records of a list file whose top-level value is an array, read by a validating
// parser several times faster than the general one, without building a document of our
// own. Nothing when the text is anything else, or anything the general reader might read
// differently, so that its words describe every fault.
std::optional<QList<DictationFilePtr>> read_records_quickly(std::string &text,
                                                            const Existence &exists)
{
    const size_t size = text.size();
    text.resize(size + simdjson::SIMDJSON_PADDING, ' ');
    std::optional<QList<DictationFilePtr>> result;
    try {
        dom::parser parser;
        const dom::element root = take(parser.parse(text.data(), size, false));
        if (root.type() != dom::element_type::ARRAY)
            throw NotQuick{};
        std::vector<DictationFilePtr> made;
        std::array<Json, 9> values;
        for (dom::element element : take(root.get_array())) {
            if (element.type() != dom::element_type::OBJECT) {
                to_json(element, 1); // a deep one is a fault of the file
                continue;
            }
            DictationFile::Members members;
            members.movable = true;
            size_t used = 0;
            for (dom::key_value_pair kv : take(element.get_object())) {
                Json value = to_json(kv.value, 2);
                const Json **slot = members.slot(kv.key);
                if (!slot)
                    continue;
                if (!*slot) {
                    values[used] = std::move(value);
                    *slot = &values[used++];
                } else {
                    // A repeated member: the last one counts.
                    *const_cast<Json *>(*slot) = std::move(value);
                }
            }
            if (DictationFilePtr rec = DictationFile::from_members(members))
                made.push_back(std::move(rec));
        }

        // The existence tests are system calls, independent of each other: on large lists a
        // few threads share them. (The records themselves are made here, on one thread, so
        // that their memory is not spread over the arenas of short-lived threads.)
        const size_t n = made.size();
        std::vector<char> present(n, 0);
        auto test = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                present[i] = exists(made[i]->path) ? 1 : 0;
        };
        const size_t hardware = std::max(1u, std::thread::hardware_concurrency());
        const size_t shares = n < 4096 ? 1 : std::min<size_t>(4, hardware);
        std::vector<std::thread> helpers;
        for (size_t k = 1; k < shares; ++k)
            helpers.emplace_back(test, n * k / shares, n * (k + 1) / shares);
        test(0, n / shares);
        for (std::thread &t : helpers)
            t.join();
        QList<DictationFilePtr> records;
        records.reserve(qsizetype(n));
        for (size_t i = 0; i < n; ++i)
            if (present[i])
                records.append(std::move(made[i]));
        result = std::move(records);
    } catch (const NotQuick &) {
        result.reset();
    }
    text.resize(size);
    return result;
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

    if (std::optional<QList<DictationFilePtr>> quick =
            read_records_quickly(text, Existence(path))) {
        result.ok = true;
        result.records = std::move(*quick);
        return result;
    }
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
