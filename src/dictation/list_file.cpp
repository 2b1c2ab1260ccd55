#include "list_file.h"

#include "atomic_file.h"
#include "native_path.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

ListReadResult records_from_json(const Json &value, const QString &list_folder)
{
    ListReadResult result;
    if (value.is_array()) {
        for (const Json &element : value) {
            DictationFilePtr rec = DictationFile::from_dict(element);
            if (!rec)
                continue;
            if (!path_exists(rec->path)) {
                // The folder was moved or renamed: its recordings lie beside the list file
                // now, under the same names.
                const QString name = last_component(rec->path);
                const QString here = join_path(list_folder, name);
                if (list_folder.isEmpty() || name.isEmpty() || !path_exists(here))
                    continue;
                rec->path = here;
            }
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

namespace {

// The text of a list file as the JSON reader may see it: false (and `error` set) for a NUL
// byte, which no JSON text holds and after which a reader could stop looking; numbers too
// large for a double become OVERFLOWING_NUMBER so that they spoil only their member.
bool prepare_text(std::string &text, QString *error)
{
    if (text.find('\0') != std::string::npos) {
        *error = QStringLiteral("la liste contient un octet nul");
        return false;
    }
    std::string out;
    bool changed = false;
    size_t copied = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9'))
            continue;
        size_t end = i + 1;
        while (end < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                text[end] == 'e' || text[end] == 'E' || text[end] == '+' || text[end] == '-'))
            ++end;
        const std::string token = text.substr(i, end - i);
        const double v = std::strtod(token.c_str(), nullptr);
        if (!std::isfinite(v)) {
            out.append(text, copied, i - copied);
            out.append(Json(OVERFLOWING_NUMBER).dump());
            copied = end;
            changed = true;
        }
        i = end - 1;
    }
    if (changed) {
        out.append(text, copied, std::string::npos);
        text = std::move(out);
    }
    return true;
}

struct ParsedList
{
    std::optional<Json> value;
    QString error;
    bool missing = false;
};

ParsedList parse_list_file(const QString &path)
{
    ParsedList out;
    FileReadResult file = read_regular_file(path, MAX_LIST_FILE_SIZE);
    if (!file.ok) {
        out.error = file.error;
        out.missing = file.missing;
        return out;
    }
    std::string text = file.bytes.toStdString();
    if (!prepare_text(text, &out.error))
        return out;
    JsonParseResult parsed = parse_json(text);
    if (!parsed.value) {
        out.error = QString::fromStdString(parsed.error);
        return out;
    }
    // A top-level number too large for a double is still a number.
    if (parsed.value->is_string() && *parsed.value == OVERFLOWING_NUMBER) {
        out.error = QStringLiteral("la liste contient un nombre au lieu d'un tableau");
        return out;
    }
    out.value = std::move(parsed.value);
    return out;
}

// Counts the elements of a top-level array without building the tree; nothing for a text
// that is no array or no valid JSON.
class ElementCounter : public nlohmann::json_sax<Json>
{
public:
    size_t count = 0;
    bool array = false;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t &) override { return value(); }
    bool string(string_t &) override { return value(); }
    bool binary(binary_t &) override { return value(); }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override
    {
        if (_depth == 0)
            array = true;
        return open();
    }
    bool end_array() override { return close(); }
    bool key(string_t &) override { return true; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        return false;
    }

private:
    bool value()
    {
        if (_depth == 1)
            ++count;
        return true;
    }
    bool open()
    {
        value();
        // As deep as the reader accepts, no deeper.
        return ++_depth <= MAX_JSON_DEPTH;
    }
    bool close()
    {
        --_depth;
        return true;
    }
    int _depth = 0;
};

std::optional<size_t> count_elements(std::string text)
{
    QString error;
    if (!prepare_text(text, &error))
        return std::nullopt;
    ElementCounter counter;
    if (!Json::sax_parse(text, &counter) || !counter.array)
        return std::nullopt;
    return counter.count;
}

} // namespace

ListReadResult read_list_file(const QString &path)
{
    ListReadResult result;
    ParsedList parsed = parse_list_file(path);
    if (!parsed.value) {
        result.error = parsed.error;
        return result;
    }
    return records_from_json(*parsed.value, QFileInfo(path).absolutePath());
}

bool write_list_file(const QString &path, const QList<DictationFilePtr> &files, QString *error,
                     QString *backup, bool *read_only)
{
    if (read_only)
        *read_only = false;
    const QString target = link_target(path);
    const QByteArray native = path_to_bytes(target);
    struct stat st = {};
    if (!target.isEmpty() && ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (::access(native.constData(), W_OK) != 0) {
            if (read_only)
                *read_only = true;
            if (error)
                *error = QStringLiteral("le fichier est en lecture seule : %1").arg(path);
            return false;
        }
        // Fewer records than the file holds: keep the file being replaced, once, so that
        // records dropped by mistake (a folder moved, files missing for a while) can be had
        // back.
        const FileReadResult old = read_regular_file(target, MAX_LIST_FILE_SIZE);
        const std::optional<size_t> held =
            old.ok ? count_elements(old.bytes.toStdString()) : std::nullopt;
        if (held && *held > size_t(files.size())) {
            const QString kept = target + QString::fromLatin1(PREVIOUS_LIST_SUFFIX);
            QString kept_error;
            if (!write_file_atomically(kept, old.bytes, &kept_error)) {
                if (error)
                    *error = kept_error;
                return false;
            }
            if (backup)
                *backup = kept;
        }
    }
    return write_file_atomically(path, QByteArray::fromStdString(write_json(list_to_json(files))),
                                 error, read_only);
}

bool move_aside(const QString &path, QString *backup, QString *error)
{
    return move_aside(path, QStringLiteral(".illisible"), backup, error);
}
