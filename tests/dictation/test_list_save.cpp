#include "folder_watch.h"
#include "list_file.h"
#include "list_lock.h"
#include "list_merge.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each record's file name and stored status, in file order.
QStringList statuses_on_disk(const QString &list)
{
    QStringList out;
    const ListReadResult read = read_list_file(list);
    for (const DictationFilePtr &f : read.records)
        out << f->filename() + QLatin1Char('=') + status_name(f->status);
    return out;
}

} // namespace

// Saving a list that another program changed meanwhile, with and without the lock.
class TestListSave : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _list;
    ListSyncState _state;
    QList<DictationFilePtr> _mine;

private Q_SLOTS:
    void init()
    {
        QVERIFY(_dir.isValid());
        _list = _dir.filePath(QStringLiteral(".quillory.json"));
        QFile::remove(_list);
        _mine.clear();
        for (const char *name : {"a.wav", "b.wav", "c.wav"}) {
            const QString path = _dir.filePath(QString::fromLatin1(name));
            write_bytes(path, "RIFF");
            _mine.append(std::make_shared<DictationFile>(path));
        }
        // This window wrote the list once; the state is what it then wrote.
        _state = ListSyncState();
        const MergedSave first = save_list_merged(_list, _state, _mine);
        QVERIFY(first.ok);
        QVERIFY(!first.merged);
    }

    // The issue's own measurement: c.wav marked done by another program, a.wav picked here.
    void other_programs_change_is_kept()
    {
        QList<DictationFilePtr> theirs = copy_records(_mine);
        theirs[2]->status = DictationStatus::DONE;
        QVERIFY(write_list_file(_list, theirs));
        _mine[0]->status = DictationStatus::IN_PROGRESS;
        const MergedSave saved = save_list_merged(_list, _state, _mine);
        QVERIFY(saved.ok);
        QVERIFY(saved.merged);
        QVERIFY(saved.locked);
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=IN_PROGRESS", "b.wav=TODO", "c.wav=DONE"}));
        // The layout other tools read is the one a plain save writes.
        QCOMPARE(read_bytes(_list),
                 QByteArray::fromStdString(write_json(list_to_json(saved.records), "\n")));
        // This window's record now holds the other program's status too.
        QCOMPARE(_mine[2]->status, DictationStatus::DONE);

        // Saved again with nothing new on either side: the same bytes.
        const QByteArray before = read_bytes(_list);
        const MergedSave again = save_list_merged(_list, _state, saved.records);
        QVERIFY(again.ok);
        QVERIFY(!again.merged);
        QCOMPARE(read_bytes(_list), before);
    }

    // The close-down's save keeps no element texts in the state it leaves (nothing is read
    // after it), yet a save after it (a retry, a change made meanwhile) still merges another
    // program's change with this window's, from the whole file.
    void a_close_down_save_leaves_a_state_that_merges()
    {
        _mine[1]->status = DictationStatus::DONE;
        const MergedSave closing = save_list_merged(_list, _state, _mine, 2000, false, true);
        QVERIFY(closing.ok);
        QVERIFY(_state.elements.isEmpty());
        QCOMPARE(statuses_on_disk(_list), (QStringList{"a.wav=TODO", "b.wav=DONE", "c.wav=TODO"}));
        QList<DictationFilePtr> theirs = copy_records(_mine);
        theirs[2]->status = DictationStatus::SUSPENDED;
        QVERIFY(write_list_file(_list, theirs));
        _mine[0]->status = DictationStatus::IN_PROGRESS;
        const MergedSave after = save_list_merged(_list, _state, _mine);
        QVERIFY(after.ok);
        QVERIFY(after.merged);
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=IN_PROGRESS", "b.wav=DONE", "c.wav=SUSPENDED"}));
        QCOMPARE(_state.elements.size(), 3);
    }

    void unreadable_disk_file_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<fifo>" for a FIFO in its place
        QTest::newRow("truncated") << QByteArray("[{\"path\": \"/x\", \"crea");
        QTest::newRow("a number") << QByteArray("42");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("fifo") << QByteArray("<fifo>");
    }

    // Another program left something unreadable: it is kept aside, this window's list is
    // written, and nothing waits on a FIFO.
    void unreadable_disk_file()
    {
        QFETCH(QByteArray, content);
        QVERIFY(QFile::remove(_list));
        if (content == "<fifo>")
            QCOMPARE(::mkfifo(QFile::encodeName(_list).constData(), 0644), 0);
        else
            write_bytes(_list, content);
        _mine[1]->status = DictationStatus::SUSPENDED;
        const MergedSave saved = save_list_merged(_list, _state, _mine);
        QVERIFY2(saved.ok, qPrintable(saved.error));
        QVERIFY(!saved.merged);
        QCOMPARE(saved.backup, _list + QStringLiteral(".illisible"));
        if (content != "<fifo>")
            QCOMPARE(read_bytes(saved.backup), content);
        else
            QVERIFY(QFileInfo(saved.backup).exists());
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=TODO", "b.wav=SUSPENDED", "c.wav=TODO"}));
        QFile::remove(saved.backup);
    }

    // A list file deleted meanwhile is written again from this window, not merged as empty.
    void deleted_list_file_is_written_whole()
    {
        QVERIFY(QFile::remove(_list));
        const MergedSave saved = save_list_merged(_list, _state, _mine);
        QVERIFY(saved.ok);
        QVERIFY(!saved.merged);
        QCOMPARE(statuses_on_disk(_list).size(), 3);
    }

    // Another process holds the lock while it changes the list: the save waits for it, then
    // merges what it wrote.
    // A save that holds fewer records than the file keeps the file beside it, whether the
    // file's count comes from this window's last write, from its reading (where elements whose
    // recording is gone were dropped), or from a file another program changed.
    void a_shrinking_merged_save_keeps_the_previous_file()
    {
        const QString kept = _list + QLatin1String(PREVIOUS_LIST_SUFFIX);
        QVERIFY(save_list_merged(_list, _state, _mine).ok);
        QVERIFY(save_list_merged(_list, _state, _mine).ok);
        QVERIFY(!QFile::exists(kept));
        const QByteArray three = read_bytes(_list);
        _mine.removeLast();
        MergedSave saved = save_list_merged(_list, _state, _mine);
        QVERIFY(saved.ok);
        QCOMPARE(saved.previous, kept);
        QCOMPARE(read_bytes(kept), three);

        // Read back with b.wav gone: two elements, one record.
        QVERIFY(QFile::remove(kept));
        QVERIFY(QFile::remove(_dir.filePath(QStringLiteral("b.wav"))));
        ListStamp stamp;
        const ListReadResult read = read_list_file(_list, &stamp);
        QCOMPARE(read.records.size(), 1);
        QCOMPARE(read.elements, std::optional<qsizetype>(2));
        ListSyncState opened;
        remember_read(stamp, read.records, opened, read.elements);
        const QByteArray two = read_bytes(_list);
        saved = save_list_merged(_list, opened, read.records);
        QVERIFY(saved.ok);
        QCOMPARE(saved.previous, kept);
        QCOMPARE(read_bytes(kept), two);
        QVERIFY(save_list_merged(_list, opened, read.records).ok);
        QCOMPARE(read_bytes(kept), two); // as many as the file: kept as it was

        // Another program writes three elements, a.wav, b.wav (gone) and a.wav again: the merge
        // gives two records, and the file of three is kept.
        QVERIFY(QFile::remove(kept));
        QVERIFY(write_list_file(_list, copy_records(_mine) << copy_records(_mine).first()));
        const QByteArray theirs = read_bytes(_list);
        saved = save_list_merged(_list, opened, read.records);
        QVERIFY(saved.ok && saved.merged);
        QCOMPARE(saved.records.size(), 2);
        QCOMPARE(saved.previous, kept);
        QCOMPARE(read_bytes(kept), theirs);
    }

    void save_waits_for_the_lock()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
            QSKIP("flock (util-linux) is not installed");
        QList<DictationFilePtr> theirs = copy_records(_mine);
        theirs[2]->status = DictationStatus::DONE;
        const QString staged = _dir.filePath(QStringLiteral("staged.json"));
        QVERIFY(write_list_file(staged, theirs));

        QProcess holder;
        holder.start(QStringLiteral("flock"),
                     {ListLock::lock_path(_list), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("echo held; sleep 1; mv \"$0\" \"$1\""), staged, _list});
        QVERIFY(holder.waitForReadyRead(5000));
        QCOMPARE(holder.readAll(), QByteArray("held\n"));

        _mine[0]->status = DictationStatus::IN_PROGRESS;
        QElapsedTimer clock;
        clock.start();
        const MergedSave saved = save_list_merged(_list, _state, _mine);
        const qint64 waited = clock.elapsed();
        QVERIFY(holder.waitForFinished(5000));
        QVERIFY(saved.ok);
        QVERIFY(saved.locked);
        QVERIFY(saved.merged);
        QVERIFY2(waited >= 500, qPrintable(QString::number(waited)));
        // Had the save not waited, the holder's file would have replaced it afterwards.
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=IN_PROGRESS", "b.wav=TODO", "c.wav=DONE"}));
    }

    // A lock that is not given back (a hung process) holds a save up for 2 s only; the
    // save then merges and writes all the same.
    void stale_lock_is_given_up_after_two_seconds()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
            QSKIP("flock (util-linux) is not installed");
        QProcess holder;
        holder.start(QStringLiteral("flock"),
                     {ListLock::lock_path(_list), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("echo held; read line")});
        QVERIFY(holder.waitForReadyRead(5000));

        QList<DictationFilePtr> theirs = copy_records(_mine);
        theirs[1]->status = DictationStatus::DONE;
        QVERIFY(write_list_file(_list, theirs));
        _mine[0]->status = DictationStatus::SUSPENDED;
        QElapsedTimer clock;
        clock.start();
        const MergedSave saved = save_list_merged(_list, _state, _mine);
        const qint64 waited = clock.elapsed();
        holder.closeWriteChannel(); // ends the holder, and its lock with it
        QVERIFY(holder.waitForFinished(5000));
        QVERIFY(saved.ok);
        QVERIFY(!saved.locked);
        QVERIFY(saved.merged);
        QVERIFY2(waited >= 1900 && waited < 4000, qPrintable(QString::number(waited)));
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=SUSPENDED", "b.wav=DONE", "c.wav=TODO"}));
    }

    // Another machine's save at the worst moments: right before this save's rename while
    // another window holds the lock, and right after the rename. Each round that finds the
    // file not the one it merged with, or its own write gone, merges and writes again.
    void save_checks_the_file_around_its_rename_data()
    {
        QTest::addColumn<bool>("lock_held");    // by another window: the save goes without it
        QTest::addColumn<bool>("renamed");      // the other save comes after the rename
        QTest::addColumn<int>("interferences"); // rounds the other machine saves in
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("rounds");
        QTest::newRow("no one else") << false << false << 0 << true << 1;
        QTest::newRow("lock held, file changed before the rename")
            << true << false << 1 << true << 2;
        QTest::newRow("lock held, file changed before two renames")
            << true << false << 2 << true << 3;
        QTest::newRow("file replaced after the rename") << false << true << 1 << true << 2;
        QTest::newRow("lock held, file replaced after the rename")
            << true << true << 1 << true << 2;
        QTest::newRow("file replaced after every rename")
            << false << true << SAVE_ROUNDS << false << SAVE_ROUNDS;
    }

    void save_checks_the_file_around_its_rename()
    {
        QFETCH(bool, lock_held);
        QFETCH(bool, renamed);
        QFETCH(int, interferences);
        QFETCH(bool, ok);
        QFETCH(int, rounds);
        std::optional<ListLock> other_window;
        if (lock_held) {
            other_window.emplace(_list, 0);
            QVERIFY(other_window->held());
        }
        // The other machine marks one more record done each time, from its own last read, so
        // that its save never holds this one's change.
        QList<DictationFilePtr> theirs = copy_records(_mine);
        const QString extra = _dir.filePath(QStringLiteral("d.wav"));
        write_bytes(extra, "RIFF");
        const auto remove_extra = qScopeGuard([&] { QFile::remove(extra); });
        int done = 0;
        list_save_interference = [&](int round, bool after) {
            if (after != renamed || done >= interferences || round != done + 1)
                return;
            ++done;
            if (done == 1)
                theirs[1]->status = DictationStatus::DONE;
            else
                theirs.append(std::make_shared<DictationFile>(extra));
            theirs.last()->notes = std::string("round ") + std::to_string(done);
            QVERIFY(write_list_file(_list, theirs));
        };
        _mine[0]->status = DictationStatus::IN_PROGRESS;
        const MergedSave saved = save_list_merged(_list, _state, _mine, 100);
        list_save_interference = nullptr;
        QCOMPARE(saved.ok, ok);
        QCOMPARE(saved.rounds, rounds);
        QCOMPARE(saved.locked, !lock_held);
        QCOMPARE(saved.without_lock, lock_held);
        QCOMPARE(saved.contested, !ok);
        QCOMPARE(done, interferences);
        if (!ok)
            return;
        QStringList expected{"a.wav=IN_PROGRESS", "b.wav=TODO", "c.wav=TODO"};
        if (interferences >= 1)
            expected[1] = "b.wav=DONE";
        if (interferences >= 2)
            expected << "d.wav=TODO";
        QCOMPARE(statuses_on_disk(_list), expected);
        // What is there is what this save wrote last, and the state knows it for the next one.
        QVERIFY(!list_changed_outside(_list, _state));
        const ListReadResult read = read_list_file(_list);
        QCOMPARE(read.records.size(), saved.records.size());
        for (qsizetype i = 0; i < read.records.size(); ++i)
            QVERIFY(*read.records.at(i) == *saved.records.at(i));
    }

    // A list file seen cut short (another client's write still arriving, or a share's client
    // showing the size it had cached) is read again a moment later: a good list is merged,
    // never moved aside.
    void torn_read_is_read_again()
    {
        QList<DictationFilePtr> theirs = copy_records(_mine);
        theirs[2]->status = DictationStatus::DONE;
        QVERIFY(write_list_file(_list, theirs));
        const QByteArray whole = read_bytes(_list);
        write_bytes(_list, whole.left(whole.size() / 2));
        std::thread writer([&] {
            ::usleep(100 * 1000);
            const QString staged = _dir.filePath(QStringLiteral("staged"));
            write_bytes(staged, whole);
            ::rename(QFile::encodeName(staged).constData(), QFile::encodeName(_list).constData());
        });
        _mine[0]->status = DictationStatus::SUSPENDED;
        const MergedSave saved = save_list_merged(_list, _state, _mine);
        writer.join();
        QVERIFY(saved.ok);
        QVERIFY(saved.backup.isEmpty());
        QVERIFY(saved.merged);
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=SUSPENDED", "b.wav=TODO", "c.wav=DONE"}));
        QVERIFY(QDir(_dir.path())
                    .entryList({QStringLiteral("*illisible*")}, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());
    }

    void reading_only_the_changes_data()
    {
        QTest::addColumn<QByteArray>("edit"); // what another program does to the written text
        QTest::addColumn<int>("records");     // read element by element; -1: by the whole reader
        QTest::newRow("nothing") << QByteArray("none") << 3;
        QTest::newRow("one status") << QByteArray("status") << 3;
        QTest::newRow("reordered, compact") << QByteArray("reorder") << 3;
        QTest::newRow("an element added, one unusable") << QByteArray("add") << 4;
        QTest::newRow("an element for a missing file") << QByteArray("missing") << 3;
        QTest::newRow("texts with brackets, commas and escapes") << QByteArray("escapes") << 4;
        QTest::newRow("a NUL byte") << QByteArray("nul") << -1;
        QTest::newRow("an object") << QByteArray("object") << -1;
    }

    // Reading only the elements that changed gives what reading the whole file gives.
    void reading_only_the_changes()
    {
        QFETCH(QByteArray, edit);
        QFETCH(int, records);
        QByteArray text = read_bytes(_list);
        const QByteArray a = QByteArray::fromStdString(Json(_mine[0]->path.toStdString()).dump());
        if (edit == "status") {
            text.replace(text.lastIndexOf("\"TODO\""), 6, "\"DONE\"");
        } else if (edit == "reorder") {
            const Json list = Json::parse(text.toStdString());
            text = QByteArray::fromStdString(Json::array({list[2], list[0], list[1]}).dump());
        } else if (edit == "add") {
            text.insert(text.lastIndexOf(']'),
                        ", {\"path\": " + a + ", \"created\": \"2026-03-05\"}, {\"path\": 3}");
        } else if (edit == "missing") {
            text.insert(text.lastIndexOf(']'),
                        ", {\"path\": \"/nowhere/x.wav\", \"created\": \"2026-03-05\"}");
        } else if (edit == "escapes") {
            text.insert(
                text.lastIndexOf(']'),
                ", {\"path\": " + a +
                    ", \"notes\": \"a \\\"quoted\\\" ], {text}, \\\\\", "
                    "\"created\": \"2026-03-05T10:00:00\", \"author\": [1, {\"x\": \"]\"}]}");
        } else if (edit == "nul") {
            text.insert(text.lastIndexOf(']'), QByteArray(1, '\0'));
        } else if (edit == "object") {
            text = "{\"a\": [1, 2]}";
        }
        write_bytes(_list, text);
        const ListReadResult whole = read_list_file(_list);
        const auto changes = read_list_changes(text, _state.elements, _dir.path());
        if (records < 0) {
            QVERIFY(!changes); // such text goes to the whole-file reader
            return;
        }
        QVERIFY(whole.ok);
        QVERIFY(changes);
        QCOMPARE(changes->size(), records);
        QCOMPARE(changes->size(), whole.records.size());
        for (qsizetype i = 0; i < changes->size(); ++i)
            QVERIFY2(*changes->at(i) == *whole.records.at(i), qPrintable(QString::number(i)));
        // The known records are copies: changing the result leaves them as they were.
        if (!changes->isEmpty()) {
            changes->first()->status = DictationStatus::SUSPENDED;
            for (const DictationFilePtr &known : std::as_const(_state.elements))
                QVERIFY(!known || known->status != DictationStatus::SUSPENDED);
        }
    }

    // Another program's save renames a new file over the list: seen, and seen again at the
    // next such save, since the watch follows the new file; also where no change notice
    // comes.
    void watch_sees_rename_replace_and_new_recordings_data()
    {
        QTest::addColumn<bool>("notices");
        QTest::newRow("change notices") << true;
        QTest::newRow("a share without notices: looked at every second") << false;
    }

    void watch_sees_rename_replace_and_new_recordings()
    {
        QFETCH(bool, notices);
        FolderWatch watch(nullptr, notices);
        QSignalSpy changed(&watch, &FolderWatch::changed);
        watch.watch(_dir.path(), _list);
        for (int round = 0; round < 2; ++round) {
            const QString staged = _dir.filePath(QStringLiteral("staged.json"));
            QList<DictationFilePtr> theirs = copy_records(_mine);
            theirs[round]->status = DictationStatus::DONE;
            QVERIFY(write_list_file(staged, theirs));
            QVERIFY(::rename(QFile::encodeName(staged).constData(),
                             QFile::encodeName(_list).constData()) == 0);
            QVERIFY(changed.wait(3000));
            changed.clear();
            QTest::qWait(FolderWatch::SETTLE_MS * 2);
            changed.clear();
        }
        // Rewritten in place, without a rename.
        write_bytes(_list, "[]");
        QVERIFY(changed.wait(3000));
        QTest::qWait(FolderWatch::SETTLE_MS * 2);
        changed.clear();
        write_bytes(_dir.filePath(QStringLiteral("d.wav")), "RIFF");
        QVERIFY(changed.wait(3000));
        QTest::qWait(FolderWatch::SETTLE_MS * 2);
        changed.clear();
        watch.stop();
        write_bytes(_dir.filePath(QStringLiteral("e.wav")), "RIFF");
        QTest::qWait(FolderWatch::SETTLE_MS * 3);
        QCOMPARE(changed.size(), 0);
        QFile::remove(_dir.filePath(QStringLiteral("d.wav")));
        QFile::remove(_dir.filePath(QStringLiteral("e.wav")));
    }
};

QTEST_GUILESS_MAIN(TestListSave)
#include "test_list_save.moc"
