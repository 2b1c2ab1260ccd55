/*
 * Turns a dictation record into its stored form and display texts and reads it back, with the
 * small path and status helpers this needs. to_dict writes a record as a JSON object; from_dict
 * rebuilds one, checking path, status and dates before it makes anything, so a bad element yields
 * nullptr and not a half-filled record. Members held as raw JSON pass through both ways
 * unconverted and become text on display. status_name and status_from_name tie the two directions
 * together by sharing one set of names.
 */
#include "dictation_file.h"

#include "native_path.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <sys/stat.h>

// These names are part of the file format: from_dict rejects a record whose status matches none of
// them, so renaming one makes records saved under it unreadable.
QString status_name(DictationStatus status)
{
    switch (status) {
    case DictationStatus::TODO:
        return QStringLiteral("TODO");
    case DictationStatus::IN_PROGRESS:
        return QStringLiteral("IN_PROGRESS");
    case DictationStatus::SUSPENDED:
        return QStringLiteral("SUSPENDED");
    case DictationStatus::DONE:
        return QStringLiteral("DONE");
    }
    // Reached for a value outside the enumeration. With no default case, a compiler can warn about
    // an enumerator added without its name.
    return {};
}

// The table sorts and measures its status column by these texts, so a new wording can change the
// row order there.
QString status_display(DictationStatus status)
{
    switch (status) {
    case DictationStatus::TODO:
        return QStringLiteral("À faire");
    case DictationStatus::IN_PROGRESS:
        return QStringLiteral("En cours");
    case DictationStatus::SUSPENDED:
        return QStringLiteral("Suspendu");
    case DictationStatus::DONE:
        return QStringLiteral("Terminé");
    }
    return {};
}

QString status_palette_key(DictationStatus status)
{
    switch (status) {
    case DictationStatus::TODO:
        return QStringLiteral("warning");
    case DictationStatus::IN_PROGRESS:
        return QStringLiteral("accent");
    case DictationStatus::SUSPENDED:
        return QStringLiteral("text_dim");
    case DictationStatus::DONE:
        return QStringLiteral("success");
    }
    return {};
}

std::optional<DictationStatus> status_from_name(std::string_view name)
{
    for (DictationStatus s : ALL_STATUSES)
        if (status_name(s).toStdString() == name)
            return s;
    return std::nullopt;
}

QString json_display_text(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return QString::fromStdString(value.get_ref<const std::string &>());
    case Json::value_t::null:
        return {};
    case Json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return QString::fromStdString(format_json_double(value.get<double>()));
    default:
        // Booleans, arrays and objects end here. The replace handler substitutes invalid UTF-8,
        // where the default handler would throw.
        return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

// Hours are not cut to two digits: 3907 gives h = 1, m = 65 % 60 = 5 and s = 7, so 01:05:07, while
// 360000 gives 100:00:00.
QString time_text(long long seconds)
{
    if (seconds < 0)
        seconds = 0;
    const long long h = seconds / 3600;
    const int m = int((seconds / 60) % 60);
    const int s = int(seconds % 60);
    const QString ms =
        QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    if (h == 0)
        return ms;
    return QStringLiteral("%1:").arg(h, 2, 10, QLatin1Char('0')) + ms;
}

QString last_extension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A missing dot (-1) and a leading one fail the same test: ".profile" and "take." give
    // nothing, "take.old.wav" gives ".wav".
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot);
}

QString last_component(const QString &path)
{
    // `end` backs up over trailing separators: for "/a/b//" it goes from 6 to 4, the slash before
    // it is at 2, and mid(3, 1) is "b".
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/'))
        --end;
#ifdef _WIN32
    while (end > 0 && path.at(end - 1) == QLatin1Char('\\'))
        --end;
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/'), end - 1),
                                     path.lastIndexOf(QLatin1Char('\\'), end - 1));
#else
    // Qt reads a start of -1 as the last character, so a path with nothing left before `end` must
    // not reach the search.
    const qsizetype slash = end > 0 ? path.lastIndexOf(QLatin1Char('/'), end - 1) : -1;
#endif
    return path.mid(slash + 1, end - slash - 1);
}

QString join_path(const QString &folder, const QString &name)
{
    // No separator is added here: a leading slash would turn a relative name into an absolute
    // path.
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

bool path_exists(const QString &path)
{
    if (path.isEmpty())
        return false;
    struct stat st = {};
    // Any failure of stat counts as missing, including a parent folder that may not be searched.
    return ::stat(path_to_bytes(path).constData(), &st) == 0;
}

// The creation time is the moment of construction; from_dict replaces it with the stored one.
DictationFile::DictationFile(QString file_path)
    : path(std::move(file_path)), created(DateTime::now())
{}

QString DictationFile::filename() const
{
    return path_for_display(last_component(path));
}

QString DictationFile::duration_str() const
{
    if (duration_s.is_number()) {
        double s = duration_s.get<double>();
        // A nonsensical stored value must still show as a time, not overflow.
        if (!std::isfinite(s) || s < 0)
            s = 0;
        // Casting a double beyond the range of long long is undefined, so huge values stop at
        // 1e15. NaN and the infinities have already become 0.
        if (s > 1e15)
            s = 1e15;
        return time_text(static_cast<long long>(s));
    }
    if (duration_s.is_null())
        return time_text(0);
    return json_display_text(duration_s);
}

QString DictationFile::job_number_text() const
{
    return json_truth(job_number) ? json_display_text(job_number) : QString();
}

Json DictationFile::to_dict() const
{
    Json d = Json::object();
    // The list file stays valid UTF-8: a name that is not is stored in a form that reads back
    // to the same bytes.
    d["path"] = path_to_stored_text(QDir::toNativeSeparators(path));
    d["job_number"] = job_number;
    d["author"] = author;
    d["work_type"] = work_type;
    d["status"] = status_name(status).toStdString();
    d["created"] = created.iso();
    d["completed"] = completed ? Json(completed->iso()) : Json(nullptr);
    d["duration_s"] = duration_s;
    d["notes"] = notes;
    return d;
}

// The explicit length, one NUL plus 18 characters, is needed because construction from a plain
// literal would stop at the leading NUL.
const std::string OVERFLOWING_NUMBER = std::string("\0overflowing number", 19);

// Searches nested arrays and objects too, so one such number deep inside a member makes from_dict
// refuse that member as a whole.
bool holds_overflowing_number(const Json &value)
{
    if (value.is_string())
        return value.get_ref<const std::string &>() == OVERFLOWING_NUMBER;
    if (value.is_structured()) {
        for (const Json &inner : value)
            if (holds_overflowing_number(inner))
                return true;
    }
    return false;
}

DictationFilePtr DictationFile::from_dict(const Json &value)
{
    if (!value.is_object())
        return nullptr;
    const auto path_it = value.find("path");
    if (path_it == value.end() || !path_it->is_string())
        return nullptr;
    // No file name holds a NUL: such a path would name some other file once cut there.
    const std::string &path_text = path_it->get_ref<const std::string &>();
    if (path_text.find('\0') != std::string::npos)
        return nullptr;
    const std::optional<QString> path_value = path_from_stored_text(path_text);
    if (!path_value)
        return nullptr;

    DictationStatus status = DictationStatus::TODO;
    if (const auto it = value.find("status"); it != value.end()) {
        if (!it->is_string())
            return nullptr;
        const auto s = status_from_name(it->get_ref<const std::string &>());
        if (!s)
            return nullptr;
        status = *s;
    }

    const auto created_it = value.find("created");
    if (created_it == value.end() || !created_it->is_string())
        return nullptr;
    const auto created = DateTime::parse_iso(created_it->get_ref<const std::string &>());
    if (!created)
        return nullptr;

    // Absent or null means not completed. Any other value that counts as true must be a readable
    // date text, or the whole record is dropped.
    std::optional<DateTime> completed;
    if (const auto it = value.find("completed"); it != value.end() && json_truth(*it)) {
        if (!it->is_string())
            return nullptr;
        completed = DateTime::parse_iso(it->get_ref<const std::string &>());
        if (!completed)
            return nullptr;
    }

    // The record is made once the checks have passed. Separators return to the form used in
    // memory, the reverse of to_dict.
    auto rec = std::make_shared<DictationFile>(QDir::fromNativeSeparators(*path_value));
    // A number too large to hold cannot be written back as read: the member keeps its
    // default, as any value the record cannot hold would.
    auto take = [&](const char *key, Json &field) {
        // An absent key also leaves the default, such as "GENERAL" for work_type. No type is
        // checked: the value is kept as read.
        if (const auto it = value.find(key); it != value.end() && !holds_overflowing_number(*it))
            field = *it;
    };
    take("job_number", rec->job_number);
    take("author", rec->author);
    take("work_type", rec->work_type);
    take("duration_s", rec->duration_s);
    take("notes", rec->notes);
    rec->status = status;
    rec->created = *created;
    rec->completed = completed;
    return rec;
}

bool DictationFile::operator==(const DictationFile &other) const
{
#ifdef _WIN32
    const bool same_path = path.compare(other.path, Qt::CaseInsensitive) == 0;
#else
    const bool same_path = path == other.path;
#endif
    // JSON numbers compare by value, so 5 equals 5.0 here. Dates compare with their offset, so one
    // instant written with two offsets differs.
    return same_path && job_number == other.job_number && author == other.author &&
           work_type == other.work_type && status == other.status && created == other.created &&
           completed == other.completed && duration_s == other.duration_s && notes == other.notes;
}
