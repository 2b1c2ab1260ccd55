#include "list_file.h"
#include "list_lock.h"
#include "list_merge.h"
#include "list_open.h"
#include "list_snapshot.h"
#include "list_test_support.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace {

QByteArray file_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A save from a snapshot, made on another thread while the records it was taken from change.
class TestListSnapshot : public QObject
{
    Q_OBJECT

    std::optional<QTemporaryDir> _dir;
    QString _list;
    QList<DictationFilePtr> _records;

    DictationFilePtr make(const char *name)
    {
        const QString path = _dir->filePath(QString::fromLatin1(name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return nullptr;
        return std::make_shared<DictationFile>(path);
    }

    // The records written by this side, and its state after.
    ListSyncState written_here()
    {
        ListSyncState state;
        const ListText text = list_text(_records);
        if (write_list_text(_list, text, _records.size()))
            remember_written(text, _records, state);
        return state;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(_dir.emplace().isValid());
        _list = _dir->filePath(QString::fromLatin1(LIST_FILE_NAME));
        _records.clear();
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            _records.append(make(name));
    }

    // Written text straight from the records: the bytes of the JSON tree's writer, whatever
    // the values hold.
    void text_matches_the_tree_writer()
    {
        QList<DictationFilePtr> odd = _records;
        odd[0]->notes = Json::object(
            {{"à voir", Json::array({1, 2.5, nullptr, "\t\"x\"\\"})}, {"vide", Json::object()}});
        odd[0]->job_number = "12";
        odd[1]->author = std::string("\x01 é \xff", 6);
        odd[1]->duration_s = 65.25;
        odd[1]->completed = odd[1]->created;
        odd[2]->created.microsecond = 0;
        odd[2]->created.offset_seconds = -(5 * 3600 + 30 * 60 + 7);
        odd[2]->work_type = nullptr;
        odd[2]->status = DictationStatus::SUSPENDED;
        const ListText text = list_text(odd);
        QCOMPARE(text.bytes, write_json(list_to_json(odd)));
        QCOMPARE(text.elements.size(), odd.size());
        const auto split = split_list_elements(QByteArray::fromStdString(text.bytes));
        QVERIFY(split);
        for (qsizetype i = 0; i < odd.size(); ++i)
            QCOMPARE(QByteArray::fromStdString(text.bytes.substr(size_t(text.elements[i].first),
                                                                 size_t(text.elements[i].second))),
                     split->at(i));
        QCOMPARE(list_text({}).bytes, std::string("[]"));
    }

    // The records change while another thread writes their snapshot: the file holds the
    // snapshot, the marks are the snapshot's, and the next snapshot writes the change.
    void records_change_while_the_snapshot_is_written()
    {
        ListSyncState state;
        const ListSnapshot snapshot = take_snapshot(_records);
        SnapshotSave save;
        std::thread writer([&, copies = snapshot.copies, s = state]() mutable {
            save = save_snapshot(_list, std::move(s), copies);
        });
        for (int i = 0; i < 1000; ++i)
            _records[1]->status = i % 2 ? DictationStatus::DONE : DictationStatus::SUSPENDED;
        writer.join();
        QVERIFY2(save.saved.ok, qPrintable(save.saved.error));
        QCOMPARE(statuses_on_disk(_list), (QStringList{"a.wav=TODO", "b.wav=TODO", "c.wav=TODO"}));
        const SavedList taken = take_in_save(snapshot, save, _records);
        QVERIFY(!taken.merged);
        QCOMPARE(taken.marks.size(), 3);
        QCOMPARE(taken.marks[1].first, _records[1]);
        QCOMPARE(taken.marks[1].second, int(DictationStatus::TODO));
        QVERIFY(taken.marks != list_marks(_records));

        state = save.state;
        const SnapshotSave next = save_snapshot(_list, state, take_snapshot(_records).copies);
        QVERIFY(next.saved.ok);
        QCOMPARE(statuses_on_disk(_list), (QStringList{"a.wav=TODO", "b.wav=DONE", "c.wav=TODO"}));
    }

    // Another program changed the file before the save, and the window changed a record while
    // it ran: the window keeps its change, takes the other program's, and the record that
    // program added joins the window's list as an object of its own.
    void merge_keeps_what_changed_meanwhile()
    {
        const ListSyncState state = written_here();
        // The other program: b.wav done, d.wav added.
        QList<DictationFilePtr> theirs = copy_records(_records);
        theirs[1]->status = DictationStatus::DONE;
        theirs.append(make("d.wav"));
        QVERIFY(write_list_file(_list, theirs));

        const ListSnapshot snapshot = take_snapshot(_records);
        const SnapshotSave save = save_snapshot(_list, state, snapshot.copies);
        QVERIFY(save.saved.ok && save.saved.merged);
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=TODO", "b.wav=DONE", "c.wav=TODO", "d.wav=TODO"}));
        // Meanwhile in the window.
        _records[0]->status = DictationStatus::IN_PROGRESS;
        const SavedList taken = take_in_save(snapshot, save, _records);
        QVERIFY(taken.merged);
        const QList<DictationFilePtr> &now = taken.merged->records;
        QCOMPARE(now.size(), 4);
        QCOMPARE(now[0], _records[0]);
        QCOMPARE(now[0]->status, DictationStatus::IN_PROGRESS);
        QCOMPARE(now[1], _records[1]);
        QCOMPARE(now[1]->status, DictationStatus::DONE);
        QCOMPARE(now[3]->filename(), QStringLiteral("d.wav"));
        QVERIFY(now[3] != save.saved.records[3]);
        // What the file holds, as the window's records: all but a.wav's change.
        ListMarks expected = list_marks(now);
        expected[0].second = int(DictationStatus::TODO);
        QCOMPARE(taken.marks, expected);
    }

    // The window's list moved while the save ran (a record removed, one added), and a record
    // the other program removed was changed here meanwhile: every change of the window's is
    // kept, and the other program's too.
    void merge_after_the_list_moved_meanwhile()
    {
        _records.append(make("d.wav"));
        const ListSyncState state = written_here();
        // The other program: b.wav done, d.wav removed, e.wav added.
        QList<DictationFilePtr> theirs = copy_records(_records);
        theirs[1]->status = DictationStatus::DONE;
        theirs.removeLast();
        theirs.append(make("e.wav"));
        QVERIFY(write_list_file(_list, theirs));

        const ListSnapshot snapshot = take_snapshot(_records);
        const SnapshotSave save = save_snapshot(_list, state, snapshot.copies);
        QVERIFY(save.saved.ok && save.saved.merged);
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=TODO", "b.wav=DONE", "c.wav=TODO", "e.wav=TODO"}));
        // Meanwhile in the window: c.wav removed, d.wav suspended, f.wav added.
        const DictationFilePtr c = _records.takeAt(2);
        _records.last()->status = DictationStatus::SUSPENDED;
        _records.append(make("f.wav"));
        const SavedList taken = take_in_save(snapshot, save, _records);
        QVERIFY(taken.merged);
        QStringList now;
        for (const DictationFilePtr &f : taken.merged->records)
            now << f->filename() + QLatin1Char('=') + status_name(f->status);
        // The window's own records follow the one they followed there (b.wav).
        QCOMPARE(now, (QStringList{"a.wav=TODO", "b.wav=DONE", "d.wav=SUSPENDED", "f.wav=TODO",
                                   "e.wav=TODO"}));
        QVERIFY(!taken.merged->records.contains(c));

        // The same file, a snapshot of the same records, the window's list unmoved but a record
        // the other program removed changed here meanwhile: it stays.
        QVERIFY(write_list_file(_list, theirs));
        _records = copy_records(snapshot.live);
        const ListSnapshot second = take_snapshot(_records);
        const SnapshotSave again = save_snapshot(_list, state, second.copies);
        QVERIFY(again.saved.ok && again.saved.merged);
        _records[3]->status = DictationStatus::DONE;
        const SavedList kept = take_in_save(second, again, _records);
        QVERIFY(kept.merged);
        QVERIFY(kept.merged->records.contains(_records[3]));
        QCOMPARE(kept.merged->records.size(), 5);
    }

    // A snapshot taken a slice at a time: each copy is its record as it stood when its turn
    // came, a record unchanged since the previous snapshot shares that snapshot's copy, and the
    // file written from it holds the bytes a save of copies made at once holds, a value of
    // another JSON type (0 against 0.0, -0.0 against 0.0) counting as a change.
    void snapshot_taken_in_slices()
    {
        for (int i = 0; i < 997; ++i)
            _records.append(make(
                QStringLiteral("r%1.wav").arg(i, 4, 10, QLatin1Char('0')).toLatin1().constData()));
        _records[5]->duration_s = 0;
        _records[6]->duration_s = 0.0;
        SnapshotTaking first(_records, ListSnapshot());
        QVERIFY(!first.copy_some(0));
        const qsizetype copied = 256;
        // Changed before and after their turn.
        _records[10]->status = DictationStatus::DONE;
        _records[900]->status = DictationStatus::SUSPENDED;
        while (!first.copy_some(0))
            ;
        QVERIFY(first.done());
        QCOMPARE(first.shared(), 0);
        const ListSnapshot one = first.take();
        QCOMPARE(one.copies.size(), _records.size());
        QVERIFY(copied > 10);
        QCOMPARE(one.copies[10]->status, DictationStatus::TODO);
        QCOMPARE(one.copies[900]->status, DictationStatus::SUSPENDED);
        for (qsizetype i = 0; i < _records.size(); ++i)
            QVERIFY(one.copies[i] != _records[i]);

        // Next: one record changed, one changed type only, -0.0, one removed, one added.
        _records[20]->notes = "vu";
        _records[5]->duration_s = 0.0;
        _records[6]->duration_s = -0.0;
        _records.removeAt(30);
        _records.insert(40, make("new.wav"));
        SnapshotTaking second(_records, one);
        QVERIFY(second.copy_some(-1));
        // Record 10 changed after its first copy: it is copied again, as it is now.
        QCOMPARE(second.shared(), _records.size() - 5);
        const ListSnapshot two = second.take();
        for (const qsizetype i : {5, 6, 10, 20, 40}) {
            QVERIFY(!one.copies.contains(two.copies[i]));
            QVERIFY(same_when_written(*two.copies[i], *_records[i]));
        }
        QCOMPARE(two.copies[10]->status, DictationStatus::DONE);
        QCOMPARE(two.copies[0], one.copies[0]);
        QCOMPARE(two.copies[41], one.copies[41]);
        QCOMPARE(two.copies[900], one.copies[900]);
        QCOMPARE(list_text(two.copies).bytes, write_json(list_to_json(_records)));
    }

    // A long list's text laid out by several threads while it is written: the file holds the
    // bytes of the text laid out at once, each element where the text says; the list it
    // replaces, longer, is kept beside it. A write stopped before the rename leaves the file
    // in place as it was, and nothing beside it.
    void text_written_while_it_is_laid_out()
    {
        QList<DictationFilePtr> records;
        const qsizetype n = 20000;
        for (qsizetype i = 0; i < n; ++i) {
            auto f = std::make_shared<DictationFile>(
                _dir->filePath(QStringLiteral("r%1.wav").arg(i, 5, 10, QLatin1Char('0'))));
            f->notes = i % 3 ? Json(std::string(size_t(i % 200), 'x')) : Json(nullptr);
            f->duration_s = i % 4 ? Json(double(i) / 8) : Json(qint64(i));
            records.append(std::move(f));
        }
        const ListText whole = list_text(records);
        std::string pieces;
        int handed = 0;
        const ListText streamed = list_text_to(records, [&](std::string_view piece) {
            pieces += piece;
            ++handed;
            return true;
        });
        QVERIFY(handed > 2);
        QVERIFY(pieces == whole.bytes);
        QVERIFY(streamed.bytes == whole.bytes);
        QCOMPARE(streamed.elements, whole.elements);
        // Fewer threads than chunks ahead of the one written: the same.
        pieces.clear();
        const ListText two = list_text_to(
            records,
            [&](std::string_view piece) {
                pieces += piece;
                return true;
            },
            2);
        QVERIFY(pieces == whole.bytes);
        QCOMPARE(two.elements, whole.elements);
        // Stopped by its reader: nothing more is handed on.
        handed = 0;
        list_text_to(records, [&](std::string_view) { return ++handed < 2; });
        QCOMPARE(handed, 2);

        QList<DictationFilePtr> longer = records;
        longer.append(make("d.wav"));
        QVERIFY(write_list_file(_list, longer));
        const QByteArray before = file_bytes(_list);
        ListText text;
        QString backup;
        QVERIFY(write_list_records(_list, records, &text, nullptr, &backup));
        QCOMPARE(file_bytes(_list), QByteArray::fromStdString(whole.bytes));
        QVERIFY(text.bytes == whole.bytes);
        QCOMPARE(text.elements, whole.elements);
        QCOMPARE(file_bytes(backup), before);

        records[0]->status = DictationStatus::DONE;
        QString error;
        QVERIFY(!write_list_records(_list, records, &text, &error, nullptr, nullptr, nullptr,
                                    [](QString *refused) {
                                        *refused = QStringLiteral("non");
                                        return false;
                                    }));
        QCOMPARE(error, QStringLiteral("non"));
        QCOMPARE(file_bytes(_list), QByteArray::fromStdString(whole.bytes));
        QCOMPARE(QDir(_dir->path())
                     .entryList(QStringList{QStringLiteral(".quillory.json*")},
                                QDir::Files | QDir::Hidden),
                 (QStringList{".quillory.json", ".quillory.json.precedente"}));
    }

    // At close-down the records are copied by several threads, in slices: what is written
    // from those copies is, byte for byte, what a copy on one thread gives, with records
    // changed, removed and added since the previous snapshot, changed between two slices,
    // and values of every JSON kind.
    void copies_made_by_several_threads_write_the_same_bytes()
    {
        QList<DictationFilePtr> records;
        const qsizetype n = 30000;
        records.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            auto f = std::make_shared<DictationFile>(
                _dir->filePath(QStringLiteral("r%1.wav").arg(i, 5, 10, QLatin1Char('0'))));
            f->job_number = i % 3 ? Json(std::to_string(i)) : Json(qint64(i));
            f->author = i % 7 ? Json("Élise") : Json(nullptr);
            f->duration_s = i % 5 ? Json(0.25 * double(i)) : Json(-0.0);
            if (i % 11 == 0)
                f->notes = Json::object({{"n", Json::array({i, 1.5, "é\t\""})}});
            f->status = ALL_STATUSES[size_t(i) % ALL_STATUSES.size()];
            records.append(std::move(f));
        }
        SnapshotTaking first(records, ListSnapshot());
        QVERIFY(first.copy_some(-1));
        const ListSnapshot before = first.take();

        // Since then: changed, removed, added, a duration of another JSON type.
        for (qsizetype i = 0; i < n; i += 97)
            records[i]->notes = "vu";
        records[40]->duration_s = 10; // 10.0 before
        records.removeAt(500);
        records.removeAt(20000);
        records.insert(7000, std::make_shared<DictationFile>(_dir->filePath("new.wav")));

        const auto text_of = [](const ListSnapshot &snapshot) {
            return list_text(snapshot.copies).bytes;
        };
        SnapshotTaking alone(records, before);
        QVERIFY(alone.copy_some(-1));
        const std::string one_thread = text_of(alone.take());

        SnapshotTaking shared(records, before);
        QVERIFY(!shared.copy_some(0, 8));
        // Changed between two slices: copied as it is at its turn, like one thread does.
        records[n - 10]->notes = "entre deux tranches";
        std::string expected_after;
        {
            SnapshotTaking again(records, before);
            QVERIFY(again.copy_some(-1));
            expected_after = text_of(again.take());
        }
        while (!shared.copy_some(1000 * 1000, 8))
            ;
        QVERIFY(shared.done());
        const ListSnapshot many = shared.take();
        QCOMPARE(many.copies.size(), records.size());
        const QString path_one = _dir->filePath("one.json"),
                      path_many = _dir->filePath("many.json");
        QVERIFY(write_list_file(path_many, many.copies));
        QVERIFY(write_file_atomically(path_one, QByteArray::fromStdString(expected_after)));
        QCOMPARE(file_bytes(path_many), file_bytes(path_one));
        QVERIFY(one_thread != expected_after); // the change between slices went in
        QCOMPARE(file_bytes(path_many),
                 QByteArray::fromStdString(write_json(list_to_json(records))));
    }

    // What a look at a changed list file takes in is read from the bytes looked at, those the
    // state then says the file holds, never from the file read once more: another program may
    // have replaced it between the two. Its next change is then seen.
    void update_reads_the_bytes_it_was_given()
    {
        QVERIFY(write_list_file(_list, _records));
        ListSyncState state;
        const ListReadResult opened = read_list_file(_list);
        QVERIFY(opened.ok);
        remember_read(file_bytes(_list), opened.records, state);

        _records[0]->status = DictationStatus::DONE;
        QVERIFY(write_list_file(_list, _records));
        const QByteArray looked_at = file_bytes(_list);
        // Replaced right after the look.
        _records[1]->status = DictationStatus::SUSPENDED;
        QVERIFY(write_list_file(_list, _records));

        const std::optional<QList<DictationFilePtr>> update =
            read_list_update(_list, looked_at, state);
        QVERIFY(update);
        QStringList statuses;
        for (const DictationFilePtr &f : *update)
            statuses << f->filename() + QLatin1Char('=') + status_name(f->status);
        QCOMPARE(statuses, (QStringList{"a.wav=DONE", "b.wav=TODO", "c.wav=TODO"}));
        std::optional<QByteArray> now;
        QVERIFY(list_changed_outside(_list, state, &now));
        QVERIFY(now && *now == file_bytes(_list));
    }

    // The list file read at opening holds what was read while it says the same, and is not
    // read again on a local disk; a write of another program in place, of the same length and
    // with its modification time set back, is still merged by the first save.
    void file_read_at_opening_written_in_place_by_another()
    {
        for (const DictationFilePtr &f : _records)
            f->duration_s = 1.5;
        QVERIFY(write_list_file(_list, _records));
        // Looked at after the file system's clock has moved on from the write.
        QTest::qWait(300);
        OpenedList opened = open_list(_dir->path(), _list, Json(""));
        QCOMPARE(opened.outcome, OpenedList::Outcome::READ);
        QVERIFY(opened.current);
        std::optional<QByteArray> now;
        QVERIFY(!list_changed_outside(_list, opened.sync, &now));
        QVERIFY(!now); // trusted, not read

        const QByteArray bytes = file_bytes(_list);
        QByteArray theirs = bytes;
        theirs.replace(theirs.indexOf("\"TODO\""), 6, "\"DONE\"");
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(_list).constData(), &st), 0);
        {
            QFile f(_list);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QCOMPARE(f.write(theirs), theirs.size());
        }
        const timespec times[2] = {st.st_atim, st.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(_list).constData(), times, 0), 0);

        QList<DictationFilePtr> mine = opened.records;
        mine[2]->status = DictationStatus::SUSPENDED;
        QVERIFY(save_list_merged(_list, opened.sync, mine).ok);
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=DONE", "b.wav=TODO", "c.wav=SUSPENDED"}));
    }

    // On a share (or a FUSE mount) what stat says of the file read at opening is never
    // trusted: another client's write there may show the same inode, size and times. The
    // first save reads the file again and merges that write.
    void file_read_at_opening_on_a_share_is_read_again()
    {
        QVERIFY(write_list_file(_list, _records));
        QTest::qWait(300);
        ListLock::shared_override = true;
        ListLock::confirm_pause_ms = 0;
        const auto restore = qScopeGuard([] {
            ListLock::shared_override.reset();
            ListLock::confirm_pause_ms = ListLock::CONFIRM_MS;
        });
        OpenedList opened = open_list(_dir->path(), _list, Json(""));
        QCOMPARE(opened.outcome, OpenedList::Outcome::READ);
        QByteArray theirs = file_bytes(_list);
        theirs.replace(theirs.indexOf("\"TODO\""), 6, "\"DONE\"");
        {
            QFile f(_list);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QCOMPARE(f.write(theirs), theirs.size());
        }
        // What such a client shows of the file: the same as when it was read.
        opened.sync.own_file = written_file_at(_list);
        QList<DictationFilePtr> mine = opened.records;
        mine[2]->status = DictationStatus::SUSPENDED;
        QVERIFY(save_list_merged(_list, opened.sync, mine).ok);
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=DONE", "b.wav=TODO", "c.wav=SUSPENDED"}));
    }

    // Whether the list file is another's than this window's last write: told without reading
    // the file when it is still that write; a write in place of the same length, its
    // modification time set back, is seen as well as a file put in its place.
    void own_write_is_told_from_another()
    {
        ListSyncState state;
        const MergedSave saved = save_list_merged(_list, state, _records);
        QVERIFY(saved.ok);
        QVERIFY(state.own_file);
        std::optional<QByteArray> now = QByteArray("x");
        QVERIFY(!list_changed_outside(_list, state, &now));
        QVERIFY(!now); // not read

        const QByteArray bytes = [&] {
            QFile f(_list);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(bytes.contains("\"TODO\""));
        QByteArray theirs = bytes;
        theirs.replace(theirs.indexOf("\"TODO\""), 6, "\"DONE\"");
        struct Case
        {
            const char *what;
            std::function<bool()> write;
        };
        const QList<Case> cases{
            {"in place, modification time set back",
             [&] {
                 struct stat st = {};
                 if (::stat(QFile::encodeName(_list).constData(), &st) != 0)
                     return false;
                 QFile f(_list);
                 if (!f.open(QIODevice::ReadWrite) || f.write(theirs) != theirs.size())
                     return false;
                 f.close();
                 const timespec times[2] = {st.st_atim, st.st_mtim};
                 return ::utimensat(AT_FDCWD, QFile::encodeName(_list).constData(), times, 0) == 0;
             }},
            {"a new file renamed over it", [&] { return write_file_atomically(_list, theirs); }},
        };
        for (const Case &c : cases) {
            ListSyncState mine;
            QVERIFY(save_list_merged(_list, mine, _records).ok);
            QVERIFY2(c.write(), c.what);
            QVERIFY2(list_changed_outside(_list, mine, &now), c.what);
            QVERIFY(now && *now == theirs);
            // The next save takes their change in.
            _records[1]->status = DictationStatus::SUSPENDED;
            QVERIFY(save_list_merged(_list, mine, _records).ok);
            QCOMPARE(statuses_on_disk(_list),
                     (QStringList{"a.wav=DONE", "b.wav=SUSPENDED", "c.wav=TODO"}));
            _records = copy_records(_records);
            for (const DictationFilePtr &f : _records)
                f->status = DictationStatus::TODO;
            QVERIFY(write_list_file(_list, _records));
        }
    }

    // On a share (or a FUSE mount) this window's last write is never trusted by what stat
    // says of it: another client's file put in its place may show the same inode and times
    // there. The list is read again, and a save there keeps no identity to trust later.
    void own_write_on_a_share_is_read_again()
    {
        ListSyncState state;
        QVERIFY(save_list_merged(_list, state, _records).ok);
        QVERIFY(state.own_file);
        ListLock::shared_override = true;
        ListLock::confirm_pause_ms = 0;
        const auto restore = qScopeGuard([] {
            ListLock::shared_override.reset();
            ListLock::confirm_pause_ms = ListLock::CONFIRM_MS;
        });
        QVERIFY(!still_own_write(_list, state));
        std::optional<QByteArray> now;
        QVERIFY(!list_changed_outside(_list, state, &now));
        QVERIFY(now); // read
        _records[0]->status = DictationStatus::DONE;
        QVERIFY(save_list_merged(_list, state, _records).ok);
        QVERIFY(!state.own_file);
        QCOMPARE(statuses_on_disk(_list), (QStringList{"a.wav=DONE", "b.wav=TODO", "c.wav=TODO"}));
    }
};

QTEST_GUILESS_MAIN(TestListSnapshot)
#include "test_list_snapshot.moc"
