#include "list_merge.h"

#include "atomic_file.h"
#include "list_file.h"
#include "list_lock.h"
#include "native_path.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Each record's key (its path; from its second occurrence on, the path and the occurrence)
// and the position of each key.
struct Keyed
{
    QStringList keys;
    QHash<QString, qsizetype> index;
};

template<typename List, typename PathOf> Keyed keyed(const List &files, PathOf path_of)
{
    Keyed k;
    k.keys.reserve(files.size());
    k.index.reserve(files.size());
    QHash<QString, int> repeats;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &path = path_of(files.at(i));
        QString key = path;
        if (k.index.contains(path))
            key = path + QChar(0) + QString::number(++repeats[path]);
        k.keys.append(key);
        k.index.insert(key, i);
    }
    return k;
}

enum class BytesState
{
    MISSING,
    READ,
    UNREADABLE
};

BytesState read_bytes(const QString &path, QByteArray *bytes)
{
    // Through the user's own links only: a link another user planted is not read through.
    const QString end = link_target(path, nullptr, Links::OWN);
    if (end.isEmpty())
        return BytesState::UNREADABLE;
    const QByteArray native = path_to_bytes(end);
    // Without blocking: a FIFO put in the list file's place must not hang the window. The end
    // of the chain is no link; one put there since is not opened.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        // A dangling link counts as missing: the write goes through it to a new file.
        return errno == ENOENT ? BytesState::MISSING : BytesState::UNREADABLE;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_LIST_FILE_SIZE) {
        ::close(fd);
        return BytesState::UNREADABLE;
    }
    bytes->clear();
    bytes->reserve(qsizetype(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || bytes->size() + n > MAX_LIST_FILE_SIZE) {
            ::close(fd);
            return BytesState::UNREADABLE;
        }
        if (n == 0)
            break;
        bytes->append(buf, qsizetype(n));
    }
    ::close(fd);
    return BytesState::READ;
}

// The work data of a record as bytes that are equal exactly when the values are (numbers by
// value, as the JSON values compare), for one hash over them. The duration is left out, since
// a window fills in unknown (0) durations of its own accord, which is nobody's change.
class WorkBytes
{
public:
    quint64 of(const DictationFile &r)
    {
        _bytes.clear();
        add_text(r.path);
        add(r.job_number);
        add(r.author);
        add(r.work_type);
        add_int('S', qint64(r.status));
        add(r.created);
        _bytes.push_back(r.completed ? 'C' : '-');
        if (r.completed)
            add(*r.completed);
        add(r.notes);
        return quint64(qHashBits(_bytes.data(), _bytes.size(), FINGERPRINT_SEED));
    }

private:
    static constexpr size_t FINGERPRINT_SEED = 0x51f15e3b9c0d7a21ULL;

    void add_raw(const void *p, size_t n) { _bytes.append(static_cast<const char *>(p), n); }
    void add_int(char tag, qint64 v)
    {
        _bytes.push_back(tag);
        add_raw(&v, sizeof v);
    }
    void add_double(double d)
    {
        if (d == 0.0)
            d = 0.0; // -0 equals 0
        _bytes.push_back('d');
        add_raw(&d, sizeof d);
    }
    void add_text(const QString &text)
    {
        add_int('p', text.size());
        add_raw(text.constData(), size_t(text.size()) * sizeof(QChar));
    }
    void add(const DateTime &t)
    {
        for (const int v : {t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond})
            add_raw(&v, sizeof v);
        add_int(t.offset_seconds ? 'z' : '-', t.offset_seconds.value_or(0));
    }
    void add(const Json &v)
    {
        // Whole numbers that a double holds exactly compare with doubles by value.
        constexpr qint64 EXACT = qint64(1) << 53;
        switch (v.type()) {
        case Json::value_t::null:
            _bytes.push_back('n');
            break;
        case Json::value_t::boolean:
            _bytes.push_back(v.get<bool>() ? 't' : 'f');
            break;
        case Json::value_t::number_integer: {
            const qint64 i = v.get<qint64>();
            if (i >= -EXACT && i <= EXACT)
                add_double(double(i));
            else
                add_int('i', i);
            break;
        }
        case Json::value_t::number_unsigned: {
            const quint64 u = v.get<quint64>();
            if (u <= quint64(EXACT))
                add_double(double(u));
            else
                add_int('i', qint64(u)); // compared with signed numbers as signed
            break;
        }
        case Json::value_t::number_float:
            add_double(v.get<double>());
            break;
        case Json::value_t::string: {
            const std::string &text = v.get_ref<const std::string &>();
            add_int('s', qint64(text.size()));
            _bytes.append(text);
            break;
        }
        case Json::value_t::array:
            add_int('a', qint64(v.size()));
            for (const Json &e : v)
                add(e);
            break;
        case Json::value_t::object:
            add_int('o', qint64(v.size()));
            for (auto it = v.begin(); it != v.end(); ++it) {
                add_int('k', qint64(it.key().size()));
                _bytes.append(it.key());
                add(it.value());
            }
            break;
        case Json::value_t::binary: {
            const auto &bin = v.get_binary();
            add_int('b', qint64(bin.size()));
            add_raw(bin.data(), bin.size());
            break;
        }
        case Json::value_t::discarded:
            _bytes.push_back('x');
            break;
        }
    }

    std::string _bytes;
};

// Whether a record's file is there, as the disk says; a record this window already holds
// counts as there even while its file is away. Sync clients and shares replace a file by
// taking it away for a moment: a merge made meanwhile must not drop its record.
class KnownOrOnDisk final : public FileLookup
{
public:
    KnownOrOnDisk(const QList<BaseRecord> &known, const QString &list_folder)
        : _known(known), _disk(list_folder)
    {}
    bool find(QString &path) const override
    {
        if (_disk.exists(path))
            return true;
        std::call_once(_once, [this] {
            _paths.reserve(_known.size());
            for (const BaseRecord &b : _known)
                _paths.insert(b.path);
        });
        return _paths.contains(path);
    }

private:
    const QList<BaseRecord> &_known;
    DiskLookup _disk;
    mutable std::once_flag _once;
    mutable QSet<QString> _paths;
};

bool unknown_duration(const DictationFile &f)
{
    return f.duration_s.is_number() && f.duration_s == 0;
}

} // namespace

bool settle_record(DictationFile &mine, const DictationFile &theirs, bool changed_here)
{
    if (!changed_here && !(mine == theirs)) {
        // A duration known here is not dropped for one the other side does not know yet.
        const DictationFile before = mine;
        mine = theirs;
        if (unknown_duration(theirs))
            mine.duration_s = before.duration_s;
        return !(mine == before);
    }
    if (changed_here && unknown_duration(mine) && !unknown_duration(theirs)) {
        mine.duration_s = theirs.duration_s;
        return true;
    }
    return false;
}

quint64 work_fingerprint(const DictationFile &record)
{
    return WorkBytes().of(record);
}

namespace {

// base_of(records) into `out`, which holds as many.
void fill_base(const QList<DictationFilePtr> &records, BaseRecord *out)
{
    // Most of the time goes in fetching the records from memory: on large lists a few
    // threads share them.
    auto fill = [&](qsizetype from, qsizetype to) {
        WorkBytes bytes;
        for (qsizetype i = from; i < to; ++i)
            out[i] = {records.at(i)->path, bytes.of(*records.at(i))};
    };
    in_runs(size_t(records.size()), 4,
            [&](size_t from, size_t to) { fill(qsizetype(from), qsizetype(to)); });
}

} // namespace

QList<BaseRecord> base_of(const QList<DictationFilePtr> &records)
{
    QList<BaseRecord> base(records.size());
    fill_base(records, base.data());
    return base;
}

ListMergeResult merge_lists(const QList<DictationFilePtr> &base,
                            const QList<DictationFilePtr> &mine,
                            const QList<DictationFilePtr> &disk)
{
    return merge_lists(base_of(base), mine, disk);
}

ListMergeResult merge_lists(const QList<BaseRecord> &base, const QList<DictationFilePtr> &mine,
                            const QList<DictationFilePtr> &disk)
{
    const auto record_path = [](const DictationFilePtr &f) -> const QString & { return f->path; };
    const Keyed b_keys = keyed(base, [](const BaseRecord &b) -> const QString & { return b.path; });
    const Keyed m_keys = keyed(mine, record_path), d_keys = keyed(disk, record_path);
    const QStringList &km = m_keys.keys, &kd = d_keys.keys;
    const QHash<QString, qsizetype> &ib = b_keys.index, &im = m_keys.index, &id = d_keys.index;
    ListMergeResult result;
    WorkBytes work;

    // This window's record for key `k` at `i`, or nothing when it goes.
    auto mine_side = [&](qsizetype i) -> DictationFilePtr {
        const DictationFilePtr &m = mine.at(i);
        const auto b = ib.constFind(km.at(i));
        const auto d = id.constFind(km.at(i));
        const BaseRecord *base_rec = b == ib.constEnd() ? nullptr : &base.at(*b);
        if (d == id.constEnd()) {
            // Added here, or removed there: kept when added or changed here.
            if (!base_rec || work.of(*m) != base_rec->work)
                return m;
            ++result.from_disk;
            return nullptr;
        }
        const bool changed_here =
            base_rec ? work.of(*m) != base_rec->work : m->status != DictationStatus::TODO;
        if (settle_record(*m, *disk.at(*d), changed_here))
            ++result.from_disk;
        return m;
    };

    // Records only this window holds, grouped after the disk record they followed here.
    QHash<qsizetype, QList<qsizetype>> after; // disk index (-1: before all) -> mine indexes
    qsizetype anchor = -1;
    for (qsizetype i = 0; i < mine.size(); ++i) {
        const auto d = id.constFind(km.at(i));
        if (d != id.constEnd())
            anchor = *d;
        else
            after[anchor].append(i);
    }

    result.records.reserve(std::max(mine.size(), disk.size()));
    auto emit_after = [&](qsizetype disk_index) {
        const auto it = after.constFind(disk_index);
        if (it == after.constEnd())
            return;
        for (qsizetype i : *it)
            if (DictationFilePtr r = mine_side(i))
                result.records.append(std::move(r));
    };
    emit_after(-1);
    for (qsizetype j = 0; j < disk.size(); ++j) {
        const QString &k = kd.at(j);
        const auto m = im.constFind(k);
        if (m != im.constEnd()) {
            if (DictationFilePtr r = mine_side(*m))
                result.records.append(std::move(r));
        } else {
            // Added there, or removed here: kept when added or changed there.
            const auto b = ib.constFind(k);
            if (b == ib.constEnd() || work.of(*disk.at(j)) != base.at(*b).work) {
                result.records.append(disk.at(j));
                ++result.from_disk;
            }
        }
        emit_after(j);
    }
    return result;
}

std::optional<QList<QByteArray>> split_list_elements(const QByteArray &text)
{
    const char *p = text.constData();
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skip_blank = [&] {
        while (i < n && (p[i] == ' ' || p[i] == '\n' || p[i] == '\r' || p[i] == '\t'))
            ++i;
    };
    skip_blank();
    if (i >= n || p[i] != '[')
        return std::nullopt;
    ++i;
    QList<QByteArray> elements;
    skip_blank();
    if (i < n && p[i] == ']') {
        ++i;
        skip_blank();
        return i == n ? std::optional(elements) : std::nullopt;
    }
    for (;;) {
        skip_blank();
        const qsizetype start = i;
        // The containers open inside the element, innermost last: each must close with its
        // own bracket, and only a comma or the array's bracket ends the element, as for the
        // whole reader.
        std::string open;
        bool in_text = false;
        for (; i < n; ++i) {
            const char c = p[i];
            if (in_text) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    in_text = false;
            } else if (c == '"') {
                in_text = true;
            } else if (c == '{' || c == '[') {
                open += c;
            } else if (c == '}' || c == ']') {
                if (open.empty()) {
                    if (c == '}')
                        return std::nullopt;
                    break;
                }
                if (open.back() != (c == '}' ? '{' : '['))
                    return std::nullopt;
                open.pop_back();
            } else if (c == ',' && open.empty()) {
                break;
            } else if (c == '\0') {
                return std::nullopt;
            }
        }
        const size_t depth = open.size();
        if (i >= n || in_text || depth != 0)
            return std::nullopt;
        qsizetype end = i;
        while (end > start && (p[end - 1] == ' ' || p[end - 1] == '\n' || p[end - 1] == '\r' ||
                               p[end - 1] == '\t'))
            --end;
        if (end == start)
            return std::nullopt;
        elements.append(text.mid(start, end - start));
        if (p[i] == ']') {
            ++i;
            skip_blank();
            return i == n ? std::optional(elements) : std::nullopt;
        }
        ++i; // the comma
    }
}

std::optional<QList<DictationFilePtr>>
read_list_changes(const QByteArray &now, const QHash<quint64, DictationFilePtr> &known,
                  const QString &list_folder, QHash<quint64, DictationFilePtr> *elements,
                  QList<DictationFilePtr> *kept_list, FileLookup *lookup)
{
    const std::optional<QList<QByteArray>> texts = split_list_elements(now);
    if (!texts)
        return std::nullopt;
    QList<DictationFilePtr> records, kept_records;
    records.reserve(texts->size());
    kept_records.reserve(texts->size());
    QHash<quint64, DictationFilePtr> seen;
    seen.reserve(texts->size());
    for (const QByteArray &text : *texts) {
        DictationFilePtr rec;
        const quint64 hash = element_hash(text);
        const auto k = known.constFind(hash);
        if (k != known.constEnd()) {
            rec = *k;
        } else {
            // The element alone, through the same reader as a whole file.
            const JsonParseResult parsed = parse_json(("[" + text + "]").toStdString());
            if (!parsed.value)
                return std::nullopt;
            const ListReadResult one = records_from_json(*parsed.value, list_folder, lookup);
            if (!one.ok || one.records.size() > 1)
                return std::nullopt;
            if (!one.records.isEmpty())
                rec = one.records.first();
        }
        if (!rec) {
            seen.insert(hash, nullptr);
            continue;
        }
        // Known records are never changed; the caller's may be.
        DictationFilePtr kept = k != known.constEnd() ? rec : std::make_shared<DictationFile>(*rec);
        seen.insert(hash, kept);
        records.append(std::make_shared<DictationFile>(*kept));
        kept_records.append(std::move(kept));
    }
    if (elements)
        *elements = std::move(seen);
    if (kept_list)
        *kept_list = std::move(kept_records);
    return records;
}

QList<DictationFilePtr> copy_records(const QList<DictationFilePtr> &files)
{
    QList<DictationFilePtr> copies;
    copies.reserve(files.size());
    for (const DictationFilePtr &f : files)
        copies.append(std::make_shared<DictationFile>(*f));
    return copies;
}

std::optional<QByteArray> read_list_bytes(const QString &path)
{
    QByteArray bytes;
    if (read_bytes(path, &bytes) != BytesState::READ)
        return std::nullopt;
    return bytes;
}

bool still_own_write(const QString &path, const ListSyncState &state)
{
    // Trusted on a local disk only: on a share or a FUSE mount another client may put its
    // file there while this client still reports the same inode and times (smbnetfs keeps
    // one inode per name and caches what stat says).
    if (!state.own_file || !state.known || !ListLock::on_local_disk(path))
        return false;
    // Through the user's own links only, as the list is read.
    const QString end = link_target(path, nullptr, Links::OWN);
    return !end.isEmpty() && written_file_at(end) == state.own_file;
}

bool list_changed_outside(const QString &path, const ListSyncState &state,
                          std::optional<QByteArray> *now)
{
    if (still_own_write(path, state)) {
        if (now)
            now->reset();
        return false;
    }
    QByteArray bytes;
    const BytesState got = read_bytes(path, &bytes);
    if (now)
        *now = got == BytesState::READ ? std::optional<QByteArray>(bytes) : std::nullopt;
    switch (got) {
    case BytesState::MISSING:
        // A list file deleted meanwhile has nothing to merge: this window's list is written.
        return false;
    case BytesState::UNREADABLE:
        return true;
    case BytesState::READ:
        break;
    }
    return !state.known || *state.known != list_stamp(bytes);
}

std::optional<QList<DictationFilePtr>> read_list_update(const QString &path, const QByteArray &now,
                                                        ListSyncState &state)
{
    QHash<quint64, DictationFilePtr> elements;
    QList<DictationFilePtr> kept;
    std::optional<QList<DictationFilePtr>> records;
    std::optional<qsizetype> count;
    const QString folder = QFileInfo(path).absolutePath();
    KnownOrOnDisk lookup(state.base, folder);
    // With no element known yet (the list was opened, not written, here), one read of the
    // whole file is quicker than reading each element alone.
    if (!state.elements.isEmpty())
        records = read_list_changes(now, state.elements, folder, &elements, &kept, &lookup);
    if (!records) {
        // Not an array this scanner splits: the whole text through the reader, which also
        // says whether it can be read at all. These very bytes, never the file read once more:
        // it may be another's since, and the state says it holds these.
        std::string text;
        text.reserve(size_t(now.size()) + 256); // with room for the fast reader's padding
        text.assign(now.constData(), size_t(now.size()));
        ListReadResult whole =
            read_list_text(std::move(text), folder, ListReader::FASTEST, &lookup);
        if (!whole.ok)
            return std::nullopt;
        count = whole.elements;
        records = std::move(whole.records);
        kept = copy_records(*records);
        elements.clear();
        // Each element gave a record: the next change is read element by element.
        const std::optional<QList<QByteArray>> texts = split_list_elements(now);
        if (texts && texts->size() == kept.size()) {
            elements.reserve(texts->size());
            for (qsizetype i = 0; i < texts->size(); ++i)
                elements.insert(element_hash(texts->at(i)), kept.at(i));
        }
    }
    state.base = base_of(kept);
    state.known = list_stamp(now);
    state.own_file.reset();
    state.elements = std::move(elements);
    // Counted by a whole read of these very bytes only.
    state.known_count = count;
    return records;
}

quint64 element_hash(QByteArrayView text)
{
    return quint64(qHashBits(text.constData(), size_t(text.size()), 0x7a3d91e5));
}

void remember_read(const QByteArray &bytes, const QList<DictationFilePtr> &records,
                   ListSyncState &state)
{
    remember_read(list_stamp(bytes), records, state);
}

void remember_read(const ListStamp &stamp, const QList<DictationFilePtr> &records,
                   ListSyncState &state, std::optional<qsizetype> elements)
{
    // No element copies: the first change after opening is read whole, then by element.
    state.base = base_of(records);
    state.known = stamp;
    state.own_file.reset();
    state.elements.clear();
    state.known_count = elements;
}

void remember_written(const ListText &text, const QList<DictationFilePtr> &records,
                      ListSyncState &state, bool records_stay, bool elements,
                      QList<BaseRecord> *base)
{
    state.base = base && base->size() == records.size() ? std::move(*base) : base_of(records);
    // The bytes as written, not as read back: a file another program put there since is then
    // a change to merge, never taken for this window's own.
    const QByteArrayView bytes(text.bytes.data(), qsizetype(text.bytes.size()));
    state.known = list_stamp(bytes);
    state.own_file.reset();
    state.known_count = records.size();
    state.elements.clear();
    if (!elements || text.elements.size() != records.size())
        return;
    // Each element with a copy of its record, kept apart from the caller's records. The
    // hashes, and the copies, are made on a few threads at once on a long list.
    const qsizetype n = records.size();
    std::vector<quint64> hashes(static_cast<size_t>(n));
    QList<DictationFilePtr> kept = records_stay ? records : QList<DictationFilePtr>(n);
    DictationFilePtr *const copies = records_stay ? nullptr : kept.data();
    in_runs(size_t(n), 8, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const QPair<qsizetype, qsizetype> &element = text.elements.at(qsizetype(i));
            hashes[i] = element_hash(bytes.sliced(element.first, element.second));
            if (copies)
                copies[i] = std::make_shared<DictationFile>(*records.at(qsizetype(i)));
        }
    });
    state.elements.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        state.elements.insert(hashes[size_t(i)], kept.at(i));
}

std::function<void(int round, bool renamed)> list_save_interference;

QString save_note(const MergedSave &saved)
{
    QStringList notes;
    if (saved.without_lock)
        notes << QStringLiteral("Le verrou de la liste, tenu par un autre poste, n'a pas pu être "
                                "obtenu : le fichier a été vérifié juste avant d'être remplacé.");
    if (saved.rounds > 1)
        notes << QStringLiteral("Un autre poste a enregistré la liste au même moment : ses "
                                "changements ont été repris.");
    return notes.join(QLatin1Char(' '));
}

namespace {

// What stat says of the list file: its size and modification time, never its inode (a share
// may keep one inode across a rename-over).
struct SeenFile
{
    bool present = false;
    qint64 size = 0;
    qint64 mtime_s = 0;
    qint64 mtime_ns = 0;
    bool operator==(const SeenFile &other) const = default;
};

SeenFile seen_file(const QString &path)
{
    SeenFile seen;
    struct stat st = {};
    if (::stat(path_to_bytes(path).constData(), &st) == 0) {
        seen.present = true;
        seen.size = qint64(st.st_size);
        seen.mtime_s = qint64(st.st_mtim.tv_sec);
        seen.mtime_ns = qint64(st.st_mtim.tv_nsec);
    }
    return seen;
}

void pause_for(int ms)
{
    const timespec pause = {ms / 1000, long(ms % 1000) * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
}

} // namespace

MergedSave save_list_merged(const QString &path, ListSyncState &state,
                            const QList<DictationFilePtr> &mine, int lock_timeout_ms,
                            bool records_stay, bool closing,
                            const std::function<void()> &before_merge)
{
    bool merged_once = false;
    MergedSave result;
    const ListLock lock(path, lock_timeout_ms);
    result.locked = lock.held();
    result.without_lock = !lock.held() && lock.busy();
    result.records = mine;
    const bool shared = ListLock::on_shared_file_system(path);
    // This window's own last write is trusted by its identity on a local disk only.
    const bool local = !shared && ListLock::on_local_disk(path);

    for (int round = 1;; ++round) {
        result.rounds = round;
        std::optional<QByteArray> now;
        // How many elements the file there now holds, when known: then it is not parsed again.
        std::optional<qsizetype> count_now = state.known_count;
        // This window's last write still in place is not read again (on a local disk).
        const bool own_there = local && still_own_write(path, state);
        const std::optional<WrittenFile> own_file = own_there ? state.own_file : std::nullopt;
        bool changed = !own_there && list_changed_outside(path, state, &now);
        std::optional<QList<DictationFilePtr>> disk;
        QList<BaseRecord> base;
        if (changed) {
            base = state.base;
            if (now)
                disk = read_list_update(path, *now, state);
            if (!disk) {
                // Another client's write may still be arriving, or this client saw it cut
                // short at the size it had cached: looked at once more before the file counts
                // as unreadable, so a good list is never moved aside for a torn read.
                pause_for(TORN_READ_PAUSE_MS);
                changed = list_changed_outside(path, state, &now);
                if (changed && now)
                    disk = read_list_update(path, *now, state);
            }
        }
        if (changed) {
            count_now.reset();
            if (disk) {
                count_now = state.known_count;
                if (!std::exchange(merged_once, true) && before_merge)
                    before_merge();
                ListMergeResult merged = merge_lists(base, result.records, *disk);
                result.records = std::move(merged.records);
                result.merged = true;
                result.from_disk += merged.from_disk;
            } else if (result.backup.isEmpty()) {
                if (!set_list_aside(path, &result.backup, &result.error, state.known))
                    return result;
                now.reset();
            } else {
                result.error = QStringLiteral("la liste a été remplacée par un fichier illisible "
                                              "pendant l'enregistrement");
                return result;
            }
        }
        // Its bytes are needed only when it holds more records than are written (it is kept).
        if (own_there && !changed && (!count_now || *count_now > result.records.size()))
            now = read_list_bytes(path);
        const SeenFile merged_with = seen_file(path);
        const std::optional<ListStamp> merged_stamp =
            now ? std::optional(list_stamp(*now)) : std::nullopt;

        // Laid out while it is written, unless it is first compared with another save's.
        ListText text;
        const bool text_first = round > 1 && now;
        if (text_first) {
            text = list_text(result.records);
            if (QByteArrayView(*now) ==
                QByteArrayView(text.bytes.data(), qsizetype(text.bytes.size()))) {
                // The other save already holds exactly this list: nothing to write again.
                result.ok = true;
                remember_written(text, result.records, state, records_stay, !closing);
                return result;
            }
        }
        std::optional<ReplacedList> replaced;
        if (now)
            replaced = ReplacedList{*now, count_now};
        else if (own_there && !changed && count_now)
            replaced = ReplacedList{QByteArray(), count_now};
        bool moved_on = false;
        // Without the lock another machine may save meanwhile: right before the rename, the
        // file must still be the one merged with, else it is merged again.
        const BeforeRename check = [&](QString *error) {
            if (list_save_interference)
                list_save_interference(round, false);
            if (lock.held())
                return true;
            const SeenFile there = seen_file(path);
            bool same = there == merged_with;
            if (same && !now && own_file) {
                ListSyncState before;
                before.known = ListStamp();
                before.own_file = own_file;
                same = still_own_write(path, before);
            } else if (same && there.present) {
                const std::optional<QByteArray> again = read_list_bytes(path);
                same = again && merged_stamp && list_stamp(*again) == *merged_stamp;
            }
            if (!same) {
                moved_on = true;
                *error = QStringLiteral("la liste a changé sur le disque pendant "
                                        "l'enregistrement, plusieurs fois de suite");
            }
            return same;
        };
        QString previous;
        std::optional<WrittenFile> written;
        // What the state keeps of the records is made while the file goes to the disk, in
        // room taken here: a thread that ends keeps its heap's room for the next one.
        QList<BaseRecord> written_base(result.records.size());
        std::future<void> base_later;
        try {
            base_later = std::async(std::launch::async,
                                    [&records = result.records, out = written_base.data()] {
                                        fill_base(records, out);
                                    });
        } catch (const std::system_error &) {
            written_base.clear();
        }
        const ReplacedList *const there = replaced ? &*replaced : nullptr;
        if (text_first ? !write_list_text(path, text, result.records.size(), &result.error,
                                          &previous, nullptr, there, check, &written)
                       : !write_list_records(path, result.records, &text, &result.error, &previous,
                                             nullptr, there, check, &written)) {
            if (base_later.valid())
                base_later.wait();
            if (moved_on && round < SAVE_ROUNDS)
                continue;
            return result;
        }
        const QByteArrayView bytes(text.bytes.data(), qsizetype(text.bytes.size()));
        if (base_later.valid())
            base_later.get();
        if (result.previous.isEmpty())
            result.previous = previous;
        // What the file held when merged with: should the write be lost to another save,
        // the next round merges with that, so this window's changes still count as its own.
        ListSyncState merged_from = state;
        remember_written(text, result.records, state, records_stay && round == 1, !closing,
                         &written_base);
        if (local)
            state.own_file = written;

        // Read back what is there now: on a share another machine's save may have replaced
        // it meanwhile, seen here only once the share has caught up.
        if (list_save_interference)
            list_save_interference(round, true);
        if (shared)
            pause_for(ListLock::confirm_pause_ms);
        // On a local disk the file written still in place says so without being read.
        if (written && local && still_own_write(path, state)) {
            result.ok = true;
            return result;
        }
        const std::optional<QByteArray> back = read_list_bytes(path);
        if (back && list_stamp(*back) == list_stamp(bytes)) {
            result.ok = true;
            return result;
        }
        state = std::move(merged_from);
        if (round >= SAVE_ROUNDS) {
            result.contested = true;
            result.error = QStringLiteral("un autre poste a remplacé la liste pendant "
                                          "l'enregistrement, plusieurs fois de suite");
            return result;
        }
    }
}
