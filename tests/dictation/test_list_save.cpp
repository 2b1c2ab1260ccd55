#include "folder_watch.h"
#include "list_file.h"
#include "list_lock.h"
#include "list_merge.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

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

    // A lock that is never given back (a hung process) holds a save up for 2 s only; the
    // save then merges and writes all the same.
    void stale_lock_is_given_up_after_two_seconds()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
            QSKIP("flock (util-linux) is not installed");
        QProcess holder;
        holder.start(QStringLiteral("flock"),
                     {ListLock::lock_path(_list), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("echo held; exec sleep 60")});
        QVERIFY(holder.waitForReadyRead(5000));

        QList<DictationFilePtr> theirs = copy_records(_mine);
        theirs[1]->status = DictationStatus::DONE;
        QVERIFY(write_list_file(_list, theirs));
        _mine[0]->status = DictationStatus::SUSPENDED;
        QElapsedTimer clock;
        clock.start();
        const MergedSave saved = save_list_merged(_list, _state, _mine);
        const qint64 waited = clock.elapsed();
        holder.kill();
        holder.waitForFinished(5000);
        QVERIFY(saved.ok);
        QVERIFY(!saved.locked);
        QVERIFY(saved.merged);
        QVERIFY2(waited >= 1900 && waited < 4000, qPrintable(QString::number(waited)));
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=SUSPENDED", "b.wav=DONE", "c.wav=TODO"}));
    }

    // Another program's save renames a new file over the list: seen, and seen again at the
    // next such save, since the watch follows the new file.
    void watch_sees_rename_replace_and_new_recordings()
    {
        FolderWatch watch;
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
