/*
 * Remembers where files were stopped, in a JSON file with the most recent first, and works out
 * where to start them again. ResumePositions keeps the entries in memory between load() and
 * save(), and an entry counts only while the file's path, size and modification time still match.
 * PlaybackResume works on top of it: leave() records a position and writes the list at once,
 * start_for() looks one up and takes off the rewind. load() belongs before the first leave(),
 * since save() replaces the whole file with what is in memory.
 */
#include "resume_positions.h"

#include "atomic_file.h"
#include "json_layout.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// Takes an entry whole or not at all: a missing field, or a number written as 1500.0 instead of
// 1500, rejects it. The range is not checked here; start_for() turns down positions of 0 or less.
std::optional<ResumeEntry> entry_from_json(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto path = value.find("path");
    if (path == value.end() || !path->is_string())
        return std::nullopt;
    ResumeEntry entry;
    entry.path = QString::fromStdString(path->get<std::string>());
    for (const auto &[key, field] :
         {std::pair{"position_ms", &entry.position_ms}, std::pair{"size", &entry.size},
          std::pair{"mtime_ms", &entry.mtime_ms}}) {
        const auto it = value.find(key);
        if (it == value.end() || !it->is_number_integer())
            return std::nullopt;
        *field = it->get<qint64>();
    }
    return entry;
}

// The file as it is now, or nothing when it cannot be looked at.
std::optional<ResumeEntry> current_state(const QString &file)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return std::nullopt;
    // The absolute path is the key, so a relative and an absolute name of one file meet in the
    // same entry. The position stays 0 until remember() fills it in.
    return ResumeEntry{info.absoluteFilePath(), 0, info.size(),
                       info.lastModified().toMSecsSinceEpoch()};
}

} // namespace

QString ResumePositions::default_path()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG base directories must be absolute; a relative one is ignored.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Quillory/positions.json");
}

ResumePositions::ResumePositions(QString path) : _path(std::move(path)) {}

// Starts from an empty list each time. A missing file is the normal first run and leaves saving
// allowed; a file that cannot be opened, or holds no "files" array, is set aside.
void ResumePositions::load()
{
    _entries.clear();
    _keep_file = false;
    QFile file(_path);
    if (!file.exists())
        return;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
        const QByteArray bytes = file.readAll();
        file.close();
        const JsonParseResult parsed = parse_json(bytes.toStdString());
        const Json *files = nullptr;
        if (parsed.value && parsed.value->is_object()) {
            const auto it = parsed.value->find("files");
            if (it != parsed.value->end() && it->is_array())
                files = &*it;
        }
        readable = files != nullptr;
        if (files) {
            for (const Json &value : *files) {
                // A damaged entry costs that file its position, not the others theirs.
                if (auto entry = entry_from_json(value))
                    _entries.append(*entry);
                // save() writes the newest first, so stopping here drops the oldest. Rejected
                // entries do not use up a place.
                if (_entries.size() == MAX_FILES)
                    break;
            }
            return;
        }
    }
    // Unreadable: moved aside so that nothing the user might want is lost, and never a reason
    // to fail.
    const QString aside =
        _path + QStringLiteral(".unreadable-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // If the file cannot be moved, save() refuses to write until a later load() clears the flag,
    // so the unreadable content is not overwritten.
    if (!QFile::rename(_path, aside))
        _keep_file = true;
}

bool ResumePositions::save(QString *error)
{
    if (_keep_file) {
        if (error)
            *error = QStringLiteral("fichier illisible laissé en place");
        return false;
    }
    Json files = Json::array();
    for (const ResumeEntry &entry : std::as_const(_entries)) {
        Json value = Json::object();
        value["path"] = entry.path.toStdString();
        value["position_ms"] = entry.position_ms;
        value["size"] = entry.size;
        value["mtime_ms"] = entry.mtime_ms;
        files.push_back(std::move(value));
    }
    Json root = Json::object();
    root["version"] = 1;
    root["files"] = std::move(files);
    if (!make_directories(QFileInfo(_path).absolutePath(), error))
        return false;
    return write_file_atomically(_path, QByteArray::fromStdString(write_json(root) + "\n"), error);
}

// A file recorded anew under the same name differs in size or time and gets no position, since the
// old one would point into other content.
std::optional<qint64> ResumePositions::position_for(const QString &file) const
{
    const auto now = current_state(file);
    if (!now)
        return std::nullopt;
    for (const ResumeEntry &entry : _entries) {
        if (entry.path != now->path)
            continue;
        if (entry.size != now->size || entry.mtime_ms != now->mtime_ms)
            return std::nullopt;
        return entry.position_ms;
    }
    return std::nullopt;
}

// Size and time are taken now, at the moment of leaving. A file that has gone meanwhile changes
// nothing in the list.
void ResumePositions::remember(const QString &file, qint64 position_ms)
{
    auto now = current_state(file);
    if (!now)
        return;
    now->position_ms = std::max<qint64>(0, position_ms);
    // Removing before prepending keeps one entry per path and moves it to the front: A, B, C
    // becomes B, A, C when B is remembered. The loop below then drops from the old end.
    _entries.removeIf([&](const ResumeEntry &entry) { return entry.path == now->path; });
    _entries.prepend(*now);
    while (_entries.size() > MAX_FILES)
        _entries.removeLast();
}

// Takes ownership of the store. With a null one, leave() does nothing and start_for() finds
// nothing.
PlaybackResume::PlaybackResume(std::unique_ptr<ResumePositions> positions)
    : _positions(std::move(positions))
{}

PlaybackResume::~PlaybackResume() = default;

void PlaybackResume::set_rewind_ms(int ms)
{
    _rewind_ms = std::clamp(ms, 0, 5000);
}

// With a rewind of 2000 ms, a pause at 10000 resumes at 8000 and one at 1200 resumes at 0.
qint64 PlaybackResume::resume_from(qint64 paused_ms) const
{
    return std::max<qint64>(0, paused_ms - _rewind_ms);
}

void PlaybackResume::leave(const QString &file, qint64 position_ms, qint64 duration_ms)
{
    if (!_positions || file.isEmpty())
        return;
    // Stopping within the last second counts as finished: with 60000 ms, 59000 does and 58999 does
    // not. With a duration of 0, not known yet, the position is kept as it is.
    const bool finished = duration_ms > 0 && position_ms >= duration_ms - 1000;
    _positions->remember(file, finished ? 0 : position_ms);
    // A failed write keeps the positions of this run in memory; there is nothing to tell.
    _positions->save();
}

// A stored 0, as left by a finished file, means there is nothing to resume. The rewind is taken
// off here and not when storing, so a changed setting also applies to older entries.
std::optional<qint64> PlaybackResume::start_for(const QString &file) const
{
    if (!_positions)
        return std::nullopt;
    const auto stopped = _positions->position_for(file);
    if (!stopped || *stopped <= 0)
        return std::nullopt;
    return resume_from(*stopped);
}
