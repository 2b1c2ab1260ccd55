#include "list_file.h"

#include "atomic_file.h"
#include "json_layout.h"
#include "native_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <simdjson.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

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

bool marks_match(const QList<DictationFilePtr> &files, const ListMarks &marks)
{
    if (files.size() != marks.size())
        return false;
    for (qsizetype i = 0; i < files.size(); ++i)
        if (files.at(i) != marks.at(i).first || int(files.at(i)->status) != marks.at(i).second)
            return false;
    return true;
}

Json list_to_json(const QList<DictationFilePtr> &files)
{
    Json list = Json::array();
    for (const DictationFilePtr &f : files)
        list.push_back(f->to_dict());
    return list;
}

namespace {

// Appends records [from, to) of `files` as list_text lays them out, each after the comma and
// line break that open it, and says in `elements` (one slot per record of the run) where each
// lies, counted from the start of `out`.
void append_elements(std::string &out, const QList<DictationFilePtr> &files, qsizetype from,
                     qsizetype to, QPair<qsizetype, qsizetype> *elements)
{
    static const std::array<std::string, ALL_STATUSES.size()> names = [] {
        std::array<std::string, ALL_STATUSES.size()> n;
        for (const DictationStatus s : ALL_STATUSES)
            n[size_t(s)] = status_name(s).toStdString();
        return n;
    }();
    const std::string_view nl = NATIVE_NEWLINE;
    // The layout of write_json for an array of objects, whose keys need no escape.
    auto key = [&](std::string_view name, bool first = false) {
        if (!first)
            out += ',';
        out += nl;
        out += "    \"";
        out += name;
        out += "\": ";
    };
    for (qsizetype i = from; i < to; ++i) {
        const DictationFile &f = *files.at(i);
        if (i > 0)
            out += ',';
        out += nl;
        out += "  ";
        const qsizetype start = qsizetype(out.size());
        out += '{';
        key("path", true);
        append_json_string(out, path_to_stored_text(QDir::toNativeSeparators(f.path)));
        key("job_number");
        append_json(out, f.job_number, 4, nl);
        key("author");
        append_json(out, f.author, 4, nl);
        key("work_type");
        append_json(out, f.work_type, 4, nl);
        key("status");
        append_json_string(out, names[size_t(f.status)]);
        key("created");
        append_json_string(out, f.created.iso());
        key("completed");
        if (f.completed)
            append_json_string(out, f.completed->iso());
        else
            out += "null";
        key("duration_s");
        append_json(out, f.duration_s, 4, nl);
        key("notes");
        append_json(out, f.notes, 4, nl);
        out += nl;
        out += "  }";
        elements[i - from] = {start, qsizetype(out.size()) - start};
    }
}

// What a record usually takes in the list file.
constexpr size_t RECORD_BYTES = 320;

} // namespace

ListText list_text(const QList<DictationFilePtr> &files, size_t threads)
{
    ListText text;
    std::string &out = text.bytes;
    if (files.isEmpty()) {
        out = "[]";
        return text;
    }
    const qsizetype n = files.size();
    text.elements.resize(n);
    // Taken here, before the runs start: each run fills its own slots only.
    QPair<qsizetype, qsizetype> *const elements = text.elements.data();
    out.reserve(size_t(n) * RECORD_BYTES);
    out += '[';
    // Each run of the list is laid out on a thread of its own, into a text of its own; the
    // first straight into the result, the others joined to it in order afterwards.
    struct Run
    {
        qsizetype from = 0;
        std::string bytes;
    };
    std::vector<Run> runs;
    std::mutex runs_lock;
    in_runs(size_t(n), threads, [&](size_t from, size_t to) {
        if (from == 0) {
            append_elements(out, files, 0, qsizetype(to), elements);
            return;
        }
        Run run;
        run.from = qsizetype(from);
        run.bytes.reserve((to - from) * RECORD_BYTES);
        append_elements(run.bytes, files, qsizetype(from), qsizetype(to), elements + from);
        const std::lock_guard<std::mutex> hold(runs_lock);
        runs.push_back(std::move(run));
    });
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.from < b.from; });
    size_t total = out.size() + std::strlen(NATIVE_NEWLINE) + 1;
    for (const Run &run : runs)
        total += run.bytes.size();
    out.reserve(total);
    for (size_t k = 0; k < runs.size(); ++k) {
        const qsizetype base = qsizetype(out.size());
        const qsizetype to = k + 1 < runs.size() ? runs[k + 1].from : n;
        for (qsizetype i = runs[k].from; i < to; ++i)
            elements[i].first += base;
        out += runs[k].bytes;
        std::string().swap(runs[k].bytes); // let go of each as soon as it is in
    }
    out += NATIVE_NEWLINE;
    out += ']';
    return text;
}

ListText list_text_to(const QList<DictationFilePtr> &files,
                      const std::function<bool(std::string_view)> &sink, size_t threads)
{
    // Chunks of the list, several for each thread: the first is out soon after the start,
    // and the rest follow while it is written.
    constexpr qsizetype CHUNK = 4096;
    const qsizetype n = files.size();
    const size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min(threads, hardware);
    if (n < 2 * CHUNK || threads < 2) {
        ListText text = list_text(files, threads);
        if (!sink(text.bytes))
            text.bytes.clear();
        return text;
    }
    const qsizetype chunks = (n + CHUNK - 1) / CHUNK;
    // At most this many chunks are laid out ahead of the one written, in buffers used again
    // and again: the text is never held twice over, and the threads' heaps do not keep the
    // room of a whole second text once it is done.
    const qsizetype ahead = qsizetype(2 * threads);
    struct Chunk
    {
        std::string bytes;
        bool done = false;
    };
    std::vector<Chunk> made(static_cast<size_t>(chunks));
    std::vector<std::string> spare;
    ListText text;
    text.elements.resize(n);
    QPair<qsizetype, qsizetype> *const elements = text.elements.data();
    std::mutex lock;
    std::condition_variable ready, room;
    std::atomic<qsizetype> next = 0;
    qsizetype written = 0; // chunks handed on (under `lock`)
    bool stop = false;     // under `lock`
    std::exception_ptr failed;
    auto lay_out = [&](qsizetype k, std::string &bytes) {
        const qsizetype from = k * CHUNK, to = std::min(n, from + CHUNK);
        bytes.clear();
        bytes.reserve(size_t(to - from) * RECORD_BYTES);
        append_elements(bytes, files, from, to, elements + from);
    };
    // A helper lays out the next chunk no one took yet, once there is room for it; false
    // when none is left.
    auto lay_out_next = [&]() {
        const qsizetype k = next.fetch_add(1);
        if (k >= chunks)
            return false;
        std::string bytes;
        {
            std::unique_lock<std::mutex> hold(lock);
            room.wait(hold, [&] { return stop || k < written + ahead; });
            if (stop)
                return false;
            if (!spare.empty()) {
                bytes = std::move(spare.back());
                spare.pop_back();
            }
        }
        try {
            lay_out(k, bytes);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock);
            if (!failed)
                failed = std::current_exception();
            stop = true;
        }
        {
            const std::lock_guard<std::mutex> hold(lock);
            made[size_t(k)].bytes = std::move(bytes);
            made[size_t(k)].done = true;
        }
        ready.notify_all();
        room.notify_all();
        return true;
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads);
    for (size_t t = 0; t < threads; ++t) {
        try {
            helpers.emplace_back([&] {
                while (lay_out_next()) {
                }
            });
        } catch (const std::system_error &) {
            break; // this one lays out what no thread is there for
        }
    }
    // This thread joins each chunk to the text in order and hands it on; without helpers it
    // lays them out itself.
    bool complete = true;
    std::string &out = text.bytes;
    try {
        out.reserve(size_t(n) * RECORD_BYTES);
        out += '[';
        std::string own;
        for (qsizetype k = 0; k < chunks; ++k) {
            std::string bytes;
            if (helpers.empty()) {
                lay_out(k, own);
                bytes = std::move(own);
            } else {
                std::unique_lock<std::mutex> hold(lock);
                ready.wait(hold, [&] { return made[size_t(k)].done || stop; });
                if (stop) {
                    complete = false;
                    break;
                }
                bytes = std::move(made[size_t(k)].bytes);
            }
            const size_t start = out.size();
            const qsizetype from = k * CHUNK, to = std::min(n, from + CHUNK);
            for (qsizetype i = from; i < to; ++i)
                elements[i].first += qsizetype(start);
            out += bytes;
            if (k + 1 == chunks) {
                out += NATIVE_NEWLINE;
                out += ']';
            }
            if (helpers.empty()) {
                own = std::move(bytes);
            } else {
                {
                    const std::lock_guard<std::mutex> hold(lock);
                    spare.push_back(std::move(bytes));
                    written = k + 1;
                }
                room.notify_all();
            }
            // The opening bracket goes with the first piece.
            const size_t piece_start = k == 0 ? 0 : start;
            if (!sink(std::string_view(out).substr(piece_start))) {
                complete = false;
                break;
            }
        }
    } catch (...) {
        const std::lock_guard<std::mutex> hold(lock);
        if (!failed)
            failed = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    ready.notify_all();
    room.notify_all();
    for (std::thread &t : helpers)
        t.join();
    if (failed)
        std::rethrow_exception(failed);
    if (!complete)
        text.elements.clear();
    return text;
}

DiskLookup::DiskLookup(const QString &list_folder)
{
    if (list_folder.isEmpty())
        return;
    _prefix = join_path(list_folder, QString());
    _dir = ::open(path_to_bytes(_prefix).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

DiskLookup::~DiskLookup()
{
    if (_dir >= 0)
        ::close(_dir);
}

bool DiskLookup::exists(const QString &path) const
{
    if (_dir >= 0 && path.size() > _prefix.size() && path.startsWith(_prefix) &&
        path.indexOf(QLatin1Char('/'), _prefix.size()) < 0) {
        struct stat st = {};
        const QByteArray name = path_to_bytes(path.mid(_prefix.size()));
        return ::fstatat(_dir, name.constData(), &st, 0) == 0;
    }
    return path_exists(path);
}

namespace {

// Whether a record's file is there: at its own path, or under the same name beside the list
// file when the folder was moved or renamed, where the record then points.
bool locate(DictationFile &rec, const QString &list_folder, const FileLookup &lookup)
{
    if (lookup.find(rec.path))
        return true;
    const QString name = last_component(rec.path);
    if (list_folder.isEmpty() || name.isEmpty())
        return false;
    QString here = join_path(list_folder, name);
    if (!lookup.find(here))
        return false;
    rec.path = std::move(here);
    return true;
}

} // namespace

ListReadResult records_from_json(const Json &value, const QString &list_folder, FileLookup *lookup)
{
    ListReadResult result;
    if (value.is_array()) {
        result.elements = qsizetype(value.size());
        for (const Json &element : value)
            if (DictationFilePtr rec = DictationFile::from_dict(element))
                result.records.append(std::move(rec));
        std::optional<DiskLookup> disk;
        if (!lookup)
            lookup = &disk.emplace();
        lookup->prepare();
        result.records.removeIf(
            [&](const DictationFilePtr &rec) { return !locate(*rec, list_folder, *lookup); });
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

// Whether `token` is a JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool json_number_syntax(const std::string &token)
{
    size_t i = 0;
    const size_t n = token.size();
    auto digits = [&] {
        const size_t from = i;
        while (i < n && token[i] >= '0' && token[i] <= '9')
            ++i;
        return i > from;
    };
    if (i < n && token[i] == '-')
        ++i;
    if (i < n && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < n && token[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == n;
}

// The text of a list file as the JSON reader may see it: false (and `error` set) for a NUL
// byte, which no JSON text holds and after which a reader could stop looking; numbers too
// large for a double become OVERFLOWING_NUMBER so that they spoil only their member. Only a
// number where a value may stand is replaced: one where a key belongs ("{1e999: 1}") stays,
// for the parser to refuse, so the text is valid after the pass exactly when it was before.
bool prepare_text(std::string &text, QString *error)
{
    if (text.find('\0') != std::string::npos) {
        *error = QStringLiteral("la liste contient un octet nul");
        return false;
    }
    std::string out;
    bool changed = false;
    size_t copied = 0;
    std::string open; // the containers around the scan, innermost last
    char before = 0;  // the last character outside texts and blanks, 0 at the start
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = json_string_end(text, i);
            before = '"';
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        if (c == '{' || c == '[') {
            open += c;
        } else if ((c == '}' || c == ']') && !open.empty()) {
            open.pop_back();
        }
        if (c != '-' && (c < '0' || c > '9')) {
            before = c;
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                text[end] == 'e' || text[end] == 'E' || text[end] == '+' || text[end] == '-'))
            ++end;
        const bool value_place =
            before == ':' || (before == 0 && open.empty()) ||
            ((before == '[' || before == ',') && !open.empty() && open.back() == '[');
        const std::string token = text.substr(i, end - i);
        before = '0';
        // Only a whole, well-formed number stands in for its value: text that merely starts
        // like one ("1e999-5") is left for the parser to refuse.
        if (!value_place || !json_number_syntax(token)) {
            i = end - 1;
            continue;
        }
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
};

ParsedList parse_list_text(std::string text)
{
    ParsedList out;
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

// The records of a list file whose top-level value is an array, read by a validating
// parser several times faster than the general one, without building a document of our
// own. Nothing when the text is anything else, or anything the general reader might read
// differently, so that its words describe every fault.
// `text` is followed by at least SIMDJSON_PADDING readable bytes.
std::optional<QList<DictationFilePtr>> read_padded_quickly(const char *text, size_t size,
                                                           const QString &list_folder,
                                                           FileLookup &lookup, qsizetype *count)
{
    // A NUL byte is refused by the general reader, in its own words.
    if (std::memchr(text, '\0', size))
        return std::nullopt;
    std::optional<QList<DictationFilePtr>> result;
    try {
        dom::parser parser;
        const dom::element root = take(parser.parse(text, size, false));
        if (root.type() != dom::element_type::ARRAY)
            throw NotQuick{};
        std::vector<dom::element> elements;
        for (dom::element element : take(root.get_array()))
            elements.push_back(element);

        // Each element gives its record and has it looked up on disk, independently of the
        // others: on large lists a few threads share the elements, in runs of the list.
        const size_t n = elements.size();
        std::vector<DictationFilePtr> made(n);
        std::atomic<bool> not_quick = false;
        std::exception_ptr failed;
        std::mutex failed_lock;
        auto make = [&](size_t from, size_t to) {
            try {
                std::array<Json, 9> values;
                for (size_t i = from; i < to && !not_quick; ++i) {
                    const dom::element element = elements[i];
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
                    made[i] = DictationFile::from_members(members);
                }
            } catch (const NotQuick &) {
                not_quick = true;
            } catch (...) {
                // Anything else goes on as it would have on one thread.
                const std::lock_guard<std::mutex> hold(failed_lock);
                if (!failed)
                    failed = std::current_exception();
                not_quick = true;
            }
        };
        in_runs(n, 8, make);
        if (failed)
            std::rethrow_exception(failed);
        if (not_quick)
            throw NotQuick{};
        // Then each record's file is looked up, as independently.
        lookup.prepare();
        in_runs(n, 8, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                if (made[i] && !locate(*made[i], list_folder, lookup))
                    made[i].reset();
        });
        *count = qsizetype(n);
        QList<DictationFilePtr> records;
        records.reserve(qsizetype(n));
        for (size_t i = 0; i < n; ++i) {
            if (made[i])
                records.append(std::move(made[i]));
        }
        result = std::move(records);
    } catch (const NotQuick &) {
        result.reset();
    }
    return result;
}

std::optional<QList<DictationFilePtr>> read_records_quickly(std::string &text,
                                                            const QString &list_folder,
                                                            FileLookup &lookup, qsizetype *count)
{
    const size_t size = text.size();
    text.resize(size + simdjson::SIMDJSON_PADDING, ' ');
    std::optional<QList<DictationFilePtr>> result =
        read_padded_quickly(text.data(), size, list_folder, lookup, count);
    text.resize(size);
    return result;
}

} // namespace

void in_runs(size_t n, size_t threads, const std::function<void(size_t, size_t)> &work)
{
    const size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const size_t shares = n < 4096 ? 1 : std::max<size_t>(1, std::min(threads, hardware));
    // Nothing thrown may leave a thread, nor this one before the others are joined: the
    // first exception is thrown again once all are done.
    std::exception_ptr failed;
    std::mutex failed_lock;
    auto run = [&](size_t from, size_t to) {
        try {
            work(from, to);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failed_lock);
            if (!failed)
                failed = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(shares);
    size_t k = 1;
    for (; k < shares; ++k) {
        try {
            helpers.emplace_back(run, n * k / shares, n * (k + 1) / shares);
        } catch (const std::system_error &) {
            break; // no thread to spare: this one does the rest
        }
    }
    run(0, n / shares);
    for (; k < shares; ++k)
        run(n * k / shares, n * (k + 1) / shares);
    for (std::thread &t : helpers)
        t.join();
    if (failed)
        std::rethrow_exception(failed);
}

ListStamp list_stamp(QByteArrayView bytes)
{
    return {bytes.size(), quint64(qHashBits(bytes.constData(), size_t(bytes.size()), 0x2c6fe5b1))};
}

ListReadResult read_list_file(const QString &path, ListStamp *stamp, FileLookup *lookup)
{
    ListReadResult result;
    // Room for the fast parser's padding from the start, so that it reads the bytes as read.
    // Others may write to the folder: only the user's own links are read through.
    FileReadResult file = read_regular_file(path, MAX_LIST_FILE_SIZE,
                                            qsizetype(simdjson::SIMDJSON_PADDING), Links::OWN);
    if (!file.ok) {
        result.error = file.error;
        return result;
    }
    if (stamp)
        *stamp = list_stamp(file.bytes);
    const QString folder = QFileInfo(path).absolutePath();
    std::optional<DiskLookup> disk;
    if (!lookup)
        lookup = &disk.emplace(folder);
    // (A file that grew while it was read may have outgrown the room.)
    const bool padded =
        file.bytes.capacity() - file.bytes.size() >= qsizetype(simdjson::SIMDJSON_PADDING);
    if (padded) {
        qsizetype count = 0;
        if (std::optional<QList<DictationFilePtr>> quick = read_padded_quickly(
                file.bytes.constData(), size_t(file.bytes.size()), folder, *lookup, &count)) {
            result.ok = true;
            result.records = std::move(*quick);
            result.elements = count;
            return result;
        }
    }
    std::string text;
    text.reserve(size_t(file.bytes.size()) + simdjson::SIMDJSON_PADDING);
    text.assign(file.bytes.constData(), size_t(file.bytes.size()));
    file.bytes.clear();
    return read_list_text(std::move(text), folder,
                          padded ? ListReader::GENERAL : ListReader::FASTEST, lookup);
}

ListReadResult read_list_text(std::string text, const QString &list_folder, ListReader reader,
                              FileLookup *lookup)
{
    ListReadResult result;
    std::optional<DiskLookup> disk;
    if (!lookup)
        lookup = &disk.emplace(list_folder);
    if (reader == ListReader::FASTEST) {
        qsizetype count = 0;
        if (std::optional<QList<DictationFilePtr>> quick =
                read_records_quickly(text, list_folder, *lookup, &count)) {
            result.ok = true;
            result.records = std::move(*quick);
            result.elements = count;
            return result;
        }
    }
    ParsedList parsed = parse_list_text(std::move(text));
    if (!parsed.value) {
        result.error = parsed.error;
        return result;
    }
    return records_from_json(*parsed.value, list_folder, lookup);
}

bool write_list_file(const QString &path, const QList<DictationFilePtr> &files, QString *error,
                     QString *backup, bool *read_only)
{
    return write_list_text(path, list_text(files), files.size(), error, backup, read_only);
}

namespace {

QString too_long_error(qsizetype records, qint64 size, const QString &path)
{
    return QStringLiteral("la liste de %1 fiches ferait %2 Mo, plus que les %3 Mo "
                          "qu'un fichier de liste peut avoir : le fichier en place "
                          "est laissé tel quel : %4")
        .arg(records)
        .arg(size / (1024 * 1024))
        .arg(MAX_LIST_FILE_SIZE / (1024 * 1024))
        .arg(path_for_display(path));
}

// What a list write must know of the file it replaces before it writes: refused (false, with
// `error`) when it is the user's read-only file or lies behind a link another user planted.
// Otherwise `keep` receives the file to keep beside it when it holds more than `records`
// records, to be written once the new list is complete (see keep_replaced).
struct Replacing
{
    QString target;
    std::optional<QByteArray> keep;
};
bool look_at_replaced(const QString &path, qsizetype records, const ReplacedList *replaced,
                      Replacing *out, QString *error, bool *read_only)
{
    // Others may write to the folder: a link one of them planted there is not written
    // through (the list would land in a file of the user's), only the user's own.
    out->target = link_target(path, error, Links::OWN);
    if (out->target.isEmpty())
        return false;
    const QByteArray native = path_to_bytes(out->target);
    struct stat st = {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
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
    FileReadResult old;
    if (replaced) {
        old.ok = true;
        old.bytes = replaced->bytes;
    } else {
        old = read_regular_file(out->target, MAX_LIST_FILE_SIZE, 0, Links::NONE);
    }
    std::optional<size_t> held;
    if (replaced && replaced->elements)
        held = size_t(*replaced->elements);
    else if (old.ok)
        held = count_elements(old.bytes.toStdString());
    if (held && *held > size_t(records))
        out->keep = std::move(old.bytes);
    return true;
}

// Writes the file a list write replaces beside it, when it is to be kept.
bool keep_replaced(const Replacing &replacing, QString *error, QString *backup)
{
    if (!replacing.keep)
        return true;
    // Whatever lies under the backup's name is replaced, a link included: nothing is
    // written through one.
    const QString kept = replacing.target + QString::fromLatin1(PREVIOUS_LIST_SUFFIX);
    QString kept_error;
    if (!write_file_atomically(kept, *replacing.keep, &kept_error, nullptr, {}, Links::NONE)) {
        if (error)
            *error = kept_error;
        return false;
    }
    if (backup)
        *backup = kept;
    return true;
}

} // namespace

bool write_list_text(const QString &path, const ListText &text, qsizetype records, QString *error,
                     QString *backup, bool *read_only, const ReplacedList *replaced,
                     const BeforeRename &before_rename, std::optional<WrittenFile> *written)
{
    if (read_only)
        *read_only = false;
    // Refused before anything is touched: a list the reader would refuse is no save.
    if (qint64(text.bytes.size()) > MAX_LIST_FILE_SIZE) {
        if (error)
            *error = too_long_error(records, qint64(text.bytes.size()), path);
        return false;
    }
    Replacing replacing;
    if (!look_at_replaced(path, records, replaced, &replacing, error, read_only) ||
        !keep_replaced(replacing, error, backup))
        return false;
    return write_file_atomically(path,
                                 QByteArrayView(text.bytes.data(), qsizetype(text.bytes.size())),
                                 error, read_only, before_rename, Links::OWN, written);
}

bool write_list_records(const QString &path, const QList<DictationFilePtr> &files, ListText *text,
                        QString *error, QString *backup, bool *read_only,
                        const ReplacedList *replaced, const BeforeRename &before_rename,
                        std::optional<WrittenFile> *written)
{
    if (read_only)
        *read_only = false;
    const qsizetype records = files.size();
    Replacing replacing;
    if (!look_at_replaced(path, records, replaced, &replacing, error, read_only))
        return false;
    // Laid out while it is written; a list the reader would refuse is written no further
    // once it is too long, and given up before anything is renamed or kept.
    qint64 size = 0;
    bool too_long = false;
    const FileContent content = [&](const std::function<bool(QByteArrayView)> &put) {
        *text = list_text_to(files, [&](std::string_view piece) {
            size += qint64(piece.size());
            too_long = too_long || size > MAX_LIST_FILE_SIZE;
            return too_long || put(QByteArrayView(piece.data(), qsizetype(piece.size())));
        });
        return !too_long && qint64(text->bytes.size()) == size;
    };
    // The file replaced is kept once the new list is complete, right before it goes in.
    const BeforeRename before = [&](QString *refused) {
        return keep_replaced(replacing, refused, backup) &&
               (!before_rename || before_rename(refused));
    };
    const bool ok = write_file_atomically_from(path, content, qint64(records) * RECORD_BYTES, error,
                                               read_only, before, Links::OWN, written);
    if (too_long && error)
        *error = too_long_error(records, qint64(text->bytes.size()), path);
    return ok;
}

bool move_aside(const QString &path, QString *backup, QString *error)
{
    return move_aside(path, QStringLiteral(".illisible"), backup, error);
}

bool set_list_aside(const QString &path, QString *backup, QString *error,
                    const std::optional<ListStamp> &own_write)
{
    QString refused;
    QString target = link_target(path, error, Links::OWN, &refused);
    if (target.isEmpty()) {
        if (refused.isEmpty())
            return false;
        target = refused;
    }
    struct stat st = {};
    if (::lstat(path_to_bytes(target).constData(), &st) != 0)
        return true;
    // The program's own last write is never taken for another's unreadable file.
    if (own_write && S_ISREG(st.st_mode) && qint64(st.st_size) == own_write->size) {
        const FileReadResult bytes = read_regular_file(target, MAX_LIST_FILE_SIZE, 0, Links::NONE);
        if (bytes.ok && list_stamp(bytes.bytes) == *own_write)
            return true;
    }
    return move_aside(target, backup, error);
}
