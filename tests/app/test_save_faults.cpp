#include "../dictation/dictation_test_support.h"
#include "app_settings.h"
#include "dictation_table.h"
#include "list_file.h"
#include "main_window.h"
#include "window_test_home.h"

#include <QDir>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>

// A save that cannot be written, because the disk is full or the file may not grow: the old
// file stays byte for byte, the records in memory stay as they were, and the user is told
// ("Erreur").

namespace {

enum class DiskFault
{
    FullTmpfs,     // a small tmpfs mounted for the test and filled up
    FileSizeLimit, // writes beyond a few bytes refused (RLIMIT_FSIZE), where mounting is denied
};

// Makes every write in `folder` fail while it lives, or says why it cannot.
class FaultyDisk
{
public:
    FaultyDisk(DiskFault fault, const QString &folder) : _fault(fault), _folder(folder) {}
    ~FaultyDisk()
    {
        lift();
        if (_mounted)
            ::umount2(QFile::encodeName(_folder).constData(), MNT_DETACH);
    }
    FaultyDisk(const FaultyDisk &) = delete;
    FaultyDisk &operator=(const FaultyDisk &) = delete;

    // For the tmpfs: mounts it over `folder` (before the files are made).
    QString prepare()
    {
        if (_fault != DiskFault::FullTmpfs)
            return {};
        if (::mount("tmpfs", QFile::encodeName(_folder).constData(), "tmpfs", 0,
                    "size=256k,mode=0755") != 0)
            return QStringLiteral("mounting a tmpfs is not permitted here: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        _mounted = true;
        return {};
    }

    // The files the fault added, to leave out when the folder is compared.
    static bool is_filler(const QString &name)
    {
        return name == QLatin1String("filler") ||
               (name.startsWith(QLatin1String("fill-")) && name.size() > 5);
    }

    // Turns the fault on: fills the tmpfs, or lowers the file size limit.
    void engage()
    {
        if (_fault == DiskFault::FullTmpfs) {
            QFile filler(_folder + QStringLiteral("/filler"));
            if (filler.open(QIODevice::WriteOnly)) {
                const QByteArray block(4096, 'x');
                while (filler.write(block) == block.size() && filler.flush()) {
                }
            }
            // Every remaining block and inode goes to small files, so not even an empty
            // temporary beside the list file can be made to hold data.
            for (int i = 0; i < 100000; ++i) {
                QFile f(_folder + QStringLiteral("/fill-%1").arg(i));
                if (!f.open(QIODevice::WriteOnly) || f.write("y") != 1 || !f.flush())
                    break;
            }
        } else {
            ::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &_old_limit);
            rlimit low = _old_limit;
            low.rlim_cur = 16;
            ::setrlimit(RLIMIT_FSIZE, &low);
            _limited = true;
        }
    }

    // Turns the fault off: the disk has room again.
    void lift()
    {
        if (_limited) {
            ::setrlimit(RLIMIT_FSIZE, &_old_limit);
            _limited = false;
        }
        if (_mounted) {
            for (const QString &name : QDir(_folder).entryList(QDir::Files))
                if (is_filler(name))
                    QFile::remove(_folder + QLatin1Char('/') + name);
        }
    }

private:
    DiskFault _fault;
    QString _folder;
    bool _mounted = false;
    bool _limited = false;
    rlimit _old_limit{};
};

QList<Json> snapshot(const QList<DictationFilePtr> &files)
{
    QList<Json> out;
    for (const DictationFilePtr &f : files)
        out << f->to_dict();
    return out;
}

} // namespace

Q_DECLARE_METATYPE(DiskFault)

class TestSaveFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(window_test_home_is_private()); }
    void init() { remove_settings_file(); }

    void list_save_on_a_failing_disk()
    {
        QFETCH(DiskFault, fault);
        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("dictées"));
        QVERIFY(QDir().mkpath(folder));
        FaultyDisk disk(fault, folder);
        if (const QString why = disk.prepare(); !why.isEmpty())
            QSKIP(qPrintable(why));

        QList<DictationFilePtr> records;
        for (const char *name : {"Rec1.wav", "Rec2.wav", "Rec3.wav"}) {
            touch(folder + QLatin1Char('/') + QLatin1String(name));
            records << std::make_shared<DictationFile>(folder + QLatin1Char('/') +
                                                       QLatin1String(name));
        }
        const QString list = folder + QLatin1Char('/') + QLatin1String(LIST_FILE_NAME);
        QVERIFY(write_list_file(list, records));
        const QByteArray before = read_all(list);

        MainWindow w;
        w._load_folder(folder);
        QCOMPARE(w.table->_files.size(), 3);
        w.table->_files[1]->status = DictationStatus::DONE;
        const QList<Json> in_memory = snapshot(w.table->_files);
        const QStringList entries_before =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        disk.engage();
        BoxWatcher boxes;
        w._save_db();
        disk.lift();

        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Erreur"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QVERIFY(boxes.boxes[0].text.startsWith(QStringLiteral("Sauvegarde impossible :\n")));
        QVERIFY(boxes.boxes[0].text.size() > 25); // the system's description follows
        QVERIFY(w.status_bar->currentMessage().isEmpty());
        QCOMPARE(read_all(list), before);
        QVERIFY(snapshot(w.table->_files) == in_memory);
        // Nothing half-written is left beside it.
        QStringList entries_after =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        entries_after.removeIf(&FaultyDisk::is_filler);
        for (const QString &name : entries_after)
            QVERIFY2(entries_before.contains(name) || !name.contains(QLatin1String(".tmp")),
                     qPrintable(name));

        // Once the disk has room again the same records are saved.
        w._save_db();
        const ListReadResult back = read_list_file(list);
        QVERIFY(back.ok);
        QVERIFY(snapshot(back.records) == in_memory);
    }
    void list_save_on_a_failing_disk_data()
    {
        QTest::addColumn<DiskFault>("fault");
        QTest::newRow("full tmpfs") << DiskFault::FullTmpfs;
        QTest::newRow("file size limit") << DiskFault::FileSizeLimit;
    }

    void settings_save_on_a_failing_disk()
    {
        QFETCH(DiskFault, fault);
        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("Quillory"));
        QVERIFY(QDir().mkpath(folder));
        FaultyDisk disk(fault, folder);
        if (const QString why = disk.prepare(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString path = folder + QStringLiteral("/settings.json");
        AppSettings settings(path);
        settings.set(QStringLiteral("general.theme"), "dark");
        const QByteArray before = read_all(path);
        QVERIFY(before.contains("\"dark\""));

        QStringList failures;
        settings.set_write_failure_handler([&](const QString &e) { failures << e; });
        disk.engage();
        settings.set(QStringLiteral("general.author"), "Dr Lévy");
        disk.lift();
        QCOMPARE(failures.size(), 1);
        QVERIFY(!failures[0].isEmpty());
        QCOMPARE(read_all(path), before);
        // The tree in memory keeps the change, and the next write stores it.
        QVERIFY(settings.get(QStringLiteral("general.author")) == Json("Dr Lévy"));
    }
    void settings_save_on_a_failing_disk_data() { list_save_on_a_failing_disk_data(); }
};

QTEST_MAIN(TestSaveFaults)
#include "test_save_faults.moc"
