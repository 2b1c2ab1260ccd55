#include "list_journal.h"

#include "atomic_file.h"
#include "json_layout.h"
#include "native_path.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A journal holds a line per change and is compacted long before this; anything larger is
// not one of ours.
constexpr qint64 MAX_JOURNAL_BYTES = 16 * 1024 * 1024;
constexpr int JOURNAL_VERSION = 1;

QString key_of(const QString &path, const DateTime &created)
{
    return path + QChar(0) + QString::fromStdString(created.iso());
}

std::string hex64(quint64 v)
{
    return QByteArray::number(v, 16).rightJustified(16, '0').toStdString();
}

std::optional<quint64> from_hex64(const Json &v)
{
    if (!v.is_string())
        return std::nullopt;
    bool ok = false;
    const quint64 n = QByteArray::fromStdString(v.get<std::string>()).toULongLong(&ok, 16);
    return ok ? std::optional(n) : std::nullopt;
}

// One line of JSON text: the program's layout with no line breaks in it.
std::string one_line(const Json &value)
{
    std::string line = write_json(value, "");
    line += '\n';
    return line;
}

std::string header_line(const QString &list)
{
    return one_line(Json{{"journal", JOURNAL_VERSION}, {"list", list.toStdString()}});
}

// Which record a change is about, as a record of no other value: path, creation time and
// the status it has now. A status change stays a line of a few hundred bytes whatever the
// record's notes hold.
Json which_record(const QString &path, const DateTime &created, DictationStatus status)
{
    DictationFile which(path, created);
    which.status = status;
    return which.to_dict();
}

std::string change_line(const JournalChange &c)
{
    if (c.added)
        return one_line(Json{{"added", c.added->to_dict()}});
    Json line{{"base", hex64(c.base)}};
    if (c.removed)
        line["removed"] = true;
    line["record"] = which_record(c.path, c.created, c.status);
    return one_line(line);
}

// A change from one line of the file, or nothing when the line is not one.
std::optional<JournalChange> change_from_line(std::string_view text)
{
    const JsonParseResult parsed = parse_json(text);
    if (!parsed.value || !parsed.value->is_object())
        return std::nullopt;
    const Json &line = *parsed.value;
    JournalChange c;
    if (const auto added = line.find("added"); added != line.end()) {
        c.added = DictationFile::from_dict(*added);
        if (!c.added)
            return std::nullopt;
        c.path = c.added->path;
        c.created = c.added->created;
        c.status = c.added->status;
        return c;
    }
    const auto record = line.find("record");
    const auto base = line.find("base");
    if (record == line.end() || base == line.end())
        return std::nullopt;
    const DictationFilePtr which = DictationFile::from_dict(*record);
    const std::optional<quint64> fingerprint = from_hex64(*base);
    if (!which || !fingerprint)
        return std::nullopt;
    c.path = which->path;
    c.created = which->created;
    c.status = which->status;
    c.base = *fingerprint;
    const auto removed = line.find("removed");
    c.removed = removed != line.end() && removed->is_boolean() && removed->get<bool>();
    return c;
}

// Makes a folder of the user's own, 0700, with its missing parents.
void make_private_folder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return;
    make_directories(QFileInfo(folder).path());
    ::mkdir(path_to_bytes(folder).constData(), 0700);
}

bool write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

quint64 work_digest(const DictationFile &record)
{
    Json work = record.to_dict();
    work.erase("duration_s");
    const QByteArray hash = QCryptographicHash::hash(
        QByteArray::fromStdString(write_json(work, "")), QCryptographicHash::Sha256);
    quint64 digest = 0;
    for (int i = 0; i < 8; ++i)
        digest = (digest << 8) | uchar(hash.at(i));
    return digest;
}

QString journal_path(const QString &list_path)
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG base directories must be absolute; a relative one is ignored.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    const QByteArray hash =
        QCryptographicHash::hash(path_to_bytes(list_path), QCryptographicHash::Sha256).toHex();
    return state + QStringLiteral("/Quillory/journal/") + QString::fromLatin1(hash.left(32)) +
           QStringLiteral(".jsonl");
}

QList<JournalChange> read_journal(const QString &file, const QString &list_path)
{
    const FileReadResult read = read_regular_file(file, MAX_JOURNAL_BYTES);
    if (!read.ok)
        return {};
    const std::string_view text(read.bytes.constData(), size_t(read.bytes.size()));
    // Only whole lines count: the last one may have been cut short by a crash.
    size_t at = 0;
    std::vector<std::string_view> lines;
    for (size_t end; (end = text.find('\n', at)) != std::string_view::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    if (lines.empty())
        return {};
    const JsonParseResult header = parse_json(lines.front());
    if (!header.value || !header.value->is_object() ||
        header.value->value("journal", Json()) != Json(JOURNAL_VERSION) ||
        header.value->value("list", Json()) != Json(list_path.toStdString()))
        return {};

    // Line after line, each record's changes folded into one.
    QHash<QString, JournalChange> folded;
    QStringList order;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::optional<JournalChange> c = change_from_line(lines[i]);
        if (!c)
            continue;
        const QString key = key_of(c->path, c->created);
        const auto it = folded.find(key);
        if (it == folded.end()) {
            folded.insert(key, *c);
            order.append(key);
            continue;
        }
        JournalChange &was = *it;
        if (was.added) {
            // Added, then changed or removed.
            if (c->removed)
                was.removed = true;
            else if (c->added)
                was.added = c->added;
            else
                was.added->status = c->status;
            was.status = was.added->status;
        } else {
            was.removed = c->removed;
            if (!c->removed)
                was.status = c->status;
        }
    }
    QList<JournalChange> changes;
    for (const QString &key : std::as_const(order)) {
        const JournalChange &c = folded.value(key);
        if (c.added && c.removed)
            continue; // added and removed again: nothing to take in
        changes.append(c);
    }
    return changes;
}

ListMergeResult replay_journal(const QList<DictationFilePtr> &current,
                               const QList<JournalChange> &changes)
{
    // Three lists for the merge: the current records as this window's ("mine"), the base
    // they had before the journal's changes, and the records as the journal leaves them (the
    // other side's).
    QList<BaseRecord> base = base_of(current);
    QList<DictationFilePtr> theirs = current;
    QList<bool> gone_from_base(current.size(), false), gone_from_theirs(current.size(), false);
    QList<bool> matched(current.size(), false);
    QHash<QString, QList<qsizetype>> at_path;
    for (qsizetype i = 0; i < current.size(); ++i)
        at_path[current.at(i)->path].append(i);
    QList<DictationFilePtr> appended;

    auto with_status = [](const DictationFilePtr &rec, DictationStatus status) {
        auto copy = std::make_shared<DictationFile>(*rec);
        copy->status = status;
        return copy;
    };
    for (const JournalChange &c : changes) {
        const QList<qsizetype> candidates = at_path.value(c.path);
        qsizetype same = -1, other = -1;
        for (qsizetype i : candidates) {
            if (matched.at(i))
                continue;
            if (current.at(i)->created == c.created) {
                same = i;
                break;
            }
            if (other < 0)
                other = i;
        }
        if (c.added) {
            // Saved after all when the list holds it; else it is the journal's addition.
            if (same >= 0)
                matched[same] = true;
            else
                appended.append(std::make_shared<DictationFile>(*c.added));
            continue;
        }
        if (same >= 0) {
            matched[same] = true;
            // The list file's record as the journal's base: unchanged since, or changed.
            if (work_digest(*current.at(same)) != c.base)
                base[same].work = ~base[same].work;
            if (c.removed)
                gone_from_theirs[same] = true;
            else
                theirs[same] = with_status(current.at(same), c.status);
        } else if (other >= 0 && !c.removed) {
            // The list holds a record of that file made anew (a recording the list lacked,
            // listed again at this opening): both sides added it, so the journal's status
            // wins unless the list's record moved on from "À faire".
            matched[other] = true;
            gone_from_base[other] = true;
            theirs[other] = with_status(current.at(other), c.status);
        }
        // Otherwise the list no longer holds the record (its file is gone): nothing to change.
    }

    QList<BaseRecord> kept_base;
    QList<DictationFilePtr> kept_theirs;
    kept_base.reserve(base.size());
    kept_theirs.reserve(theirs.size() + appended.size());
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (!gone_from_base.at(i))
            kept_base.append(base.at(i));
        if (!gone_from_theirs.at(i))
            kept_theirs.append(theirs.at(i));
    }
    kept_theirs.append(appended);
    return merge_lists(kept_base, current, kept_theirs);
}

// --- the journal of the open list

struct ListJournal::Step
{
    quint64 sequence = 0;
    JournalChange change; // what the record is after this step, its base before it
};

// Appends, rewrites and removals of journal files, in the order given, on a thread of their
// own; appends that queue up meanwhile go out in one write and one flush.
struct ListJournal::Writer
{
    enum class Kind
    {
        APPEND,
        REWRITE,
        REMOVE
    };
    struct Task
    {
        Kind kind;
        QString file;
        std::string bytes;
    };

    Writer()
    {
        _thread = std::thread([this] { _run(); });
    }
    ~Writer()
    {
        {
            const std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        _thread.join();
        _close();
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void post(Kind kind, const QString &file, std::string bytes = {})
    {
        {
            const std::lock_guard lock(_mutex);
            _tasks.push_back({kind, file, std::move(bytes)});
        }
        _wake.notify_one();
    }

    void flush()
    {
        std::unique_lock lock(_mutex);
        _idle.wait(lock, [this] { return _tasks.empty() && !_busy; });
    }

private:
    void _run()
    {
        for (;;) {
            std::deque<Task> batch;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [this] { return _stopping || !_tasks.empty(); });
                if (_tasks.empty())
                    return;
                batch.swap(_tasks);
                _busy = true;
            }
            for (size_t i = 0; i < batch.size();) {
                Task &task = batch[i++];
                if (task.kind == Kind::APPEND) {
                    std::string bytes = std::move(task.bytes);
                    while (i < batch.size() && batch[i].kind == Kind::APPEND &&
                           batch[i].file == task.file)
                        bytes += batch[i++].bytes;
                    _append(task.file, bytes);
                } else {
                    _close();
                    if (task.kind == Kind::REWRITE) {
                        make_private_folder(QFileInfo(task.file).path());
                        write_file_atomically(task.file, task.bytes);
                    } else {
                        ::unlink(path_to_bytes(task.file).constData());
                    }
                }
            }
            {
                const std::lock_guard lock(_mutex);
                _busy = false;
            }
            _idle.notify_all();
        }
    }

    void _append(const QString &file, const std::string &bytes)
    {
        if (_fd < 0 || _fd_file != file) {
            _close();
            make_private_folder(QFileInfo(file).path());
            _fd = ::open(path_to_bytes(file).constData(),
                         O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (_fd < 0)
                return;
            _fd_file = file;
        }
        const off_t before = ::lseek(_fd, 0, SEEK_END);
        if (!write_all(_fd, bytes.data(), bytes.size())) {
            // A line half written (a full disk) would spoil the next one appended to it.
            if (before >= 0 && ::ftruncate(_fd, before) != 0)
                _close();
            return;
        }
        ::fdatasync(_fd);
        if (before == 0) {
            // A new file: its name reaches the disk too.
            const int dir = ::open(path_to_bytes(QFileInfo(file).path()).constData(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
        }
    }

    void _close()
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
        _fd_file.clear();
    }

    std::mutex _mutex;
    std::condition_variable _wake, _idle;
    std::deque<Task> _tasks;
    bool _stopping = false;
    bool _busy = false;
    std::thread _thread;
    // Used by the writing thread only.
    int _fd = -1;
    QString _fd_file;
};

ListJournal::ListJournal() : _writer(std::make_unique<Writer>()) {}

ListJournal::~ListJournal() = default;

void ListJournal::begin(const QString &list_path, const QString &file)
{
    // What was handed over for the list left is written before this one's file is read.
    _writer->flush();
    _list = list_path;
    _file = file.isEmpty() ? journal_path(list_path) : file;
    _steps.clear();
    _order.clear();
    _lines = 0;
    _held = true;
    _active = true;
}

QList<JournalChange> ListJournal::recovered()
{
    if (!_active)
        return {};
    _writer->flush();
    return read_journal(_file, _list);
}

void ListJournal::resume(const QList<JournalChange> &carried)
{
    if (!_active)
        return;
    // The carried changes come first: they are older than those noted since `begin`.
    QHash<QString, QList<Step>> noted = std::exchange(_steps, {});
    const QStringList noted_order = std::exchange(_order, {});
    for (const JournalChange &c : carried) {
        const QString key = key_of(c.path, c.created);
        _steps[key].append({++_sequence, c});
        _order.append(key);
    }
    for (const QString &key : noted_order) {
        if (!_steps.contains(key))
            _order.append(key);
        for (Step step : noted.value(key)) {
            step.sequence = ++_sequence;
            _steps[key].append(std::move(step));
        }
    }
    _held = false;
    _rewrite();
}

void ListJournal::note_status(const DictationFile &record, DictationStatus from)
{
    if (!_active || record.status == from)
        return;
    DictationFile before = record;
    before.status = from;
    JournalChange c;
    c.path = record.path;
    c.created = record.created;
    c.base = work_digest(before);
    c.status = record.status;
    _note(key_of(record.path, record.created), {0, std::move(c)});
}

void ListJournal::note_added(const DictationFile &record)
{
    if (!_active)
        return;
    JournalChange c;
    c.path = record.path;
    c.created = record.created;
    c.status = record.status;
    c.added = std::make_shared<DictationFile>(record);
    _note(key_of(record.path, record.created), {0, std::move(c)});
}

void ListJournal::note_removed(const DictationFile &record)
{
    if (!_active)
        return;
    JournalChange c;
    c.path = record.path;
    c.created = record.created;
    c.base = work_digest(record);
    c.status = record.status;
    c.removed = true;
    _note(key_of(record.path, record.created), {0, std::move(c)});
}

void ListJournal::_note(const QString &key, Step step)
{
    step.sequence = ++_sequence;
    auto it = _steps.find(key);
    if (it == _steps.end()) {
        it = _steps.insert(key, {});
        _order.append(key);
    }
    const std::string line = change_line(step.change);
    it->append(std::move(step));
    if (_held)
        return;
    if (_lines > COMPACT_LINES && _lines > 2 * qsizetype(_steps.size()) + 1) {
        _rewrite();
        return;
    }
    _append(line);
}

void ListJournal::_append(const std::string &line)
{
    if (_lines == 0) {
        _writer->post(Writer::Kind::APPEND, _file, header_line(_list) + line);
        _lines = 2;
        return;
    }
    _writer->post(Writer::Kind::APPEND, _file, line);
    ++_lines;
}

QList<JournalChange> ListJournal::changes() const
{
    QList<JournalChange> out;
    for (const QString &key : _order) {
        const QList<Step> &steps = _steps.value(key);
        if (steps.isEmpty())
            continue;
        JournalChange c = steps.first().change;
        const JournalChange &last = steps.last().change;
        if (c.added) {
            if (last.removed)
                continue;
            c.added = std::make_shared<DictationFile>(*c.added);
            c.added->status = last.added ? last.added->status : last.status;
            c.status = c.added->status;
        } else {
            // A status set back to what it was still goes in: the list file may hold another.
            c.removed = last.removed;
            c.status = last.status;
        }
        out.append(std::move(c));
    }
    return out;
}

void ListJournal::_rewrite()
{
    const QList<JournalChange> now = changes();
    if (now.isEmpty()) {
        if (_lines > 0 || !_held)
            _writer->post(Writer::Kind::REMOVE, _file);
        _lines = 0;
        return;
    }
    std::string text = header_line(_list);
    for (const JournalChange &c : now)
        text += change_line(c);
    _writer->post(Writer::Kind::REWRITE, _file, std::move(text));
    _lines = now.size() + 1;
}

void ListJournal::saved(quint64 sequence)
{
    if (!_active)
        return;
    // The steps up to `sequence` are in the list file now; what a record had after the last
    // of them is the base of the steps that follow.
    QStringList order;
    for (const QString &key : std::as_const(_order)) {
        QList<Step> &steps = _steps[key];
        steps.removeIf([sequence](const Step &s) { return s.sequence <= sequence; });
        if (steps.isEmpty())
            _steps.remove(key);
        else
            order.append(key);
    }
    _order = order;
    if (!_held)
        _rewrite();
}

void ListJournal::discard()
{
    if (!_active)
        return;
    _steps.clear();
    _order.clear();
    if (!_held)
        _rewrite();
}

void ListJournal::flush()
{
    _writer->flush();
}
