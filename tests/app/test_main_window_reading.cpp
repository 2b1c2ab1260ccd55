#include "../dictation/dictation_test_support.h"
#include "../dictation/list_test_support.h"
#include "dictation_table.h"
#include "held_workers.h"
#include "list_file.h"
#include "main_window.h"
#include "wav_fixture.h"
#include "window_test_home.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSemaphore>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace {

const QString READING = QStringLiteral("Lecture de la liste…");

QStringList shown(const MainWindow &w)
{
    QStringList rows;
    for (int row = 0; row < w.table->rowCount(); ++row)
        rows << w.table->item(row, 1)->text() + QLatin1Char('=') + w.table->item(row, 7)->text();
    return rows;
}

void write_text(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

qint64 modified_ns(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Lets every read and release under way end, and the window take in what arrives.
void drain()
{
    for (int i = 0; i < 5; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

} // namespace

// A list read beside the window: what it shows when it arrives, and what the user may do
// meanwhile.
class TestMainWindowReading : public QObject
{
    Q_OBJECT

    std::optional<QTemporaryDir> _dir;
    QString _list;
    qint64 _threshold = 0, _scan_threshold = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(window_test_home_is_private());
        _threshold = MainWindow::background_read_bytes;
        _scan_threshold = MainWindow::background_scan_bytes;
    }

    void init()
    {
        QVERIFY(_dir.emplace().isValid());
        _list = _dir->filePath(QString::fromLatin1(LIST_FILE_NAME));
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            QVERIFY(write_wav(_dir->filePath(QString::fromLatin1(name)), 0.2));
        // A list of a.wav and b.wav, b.wav done; c.wav came later.
        QList<DictationFilePtr> listed;
        for (const char *name : {"a.wav", "b.wav"})
            listed.append(
                std::make_shared<DictationFile>(_dir->filePath(QString::fromLatin1(name))));
        listed[1]->status = DictationStatus::DONE;
        QVERIFY(write_list_file(_list, listed));
        QCOMPARE(statuses_on_disk(_list), (QStringList{"a.wav=TODO", "b.wav=DONE"}));
        MainWindow::background_read_bytes = 0; // every list is read beside the window
    }

    void cleanup()
    {
        drain();
        MainWindow::background_read_bytes = _threshold;
        MainWindow::background_scan_bytes = _scan_threshold;
    }

    // A large folder without a list file is scanned beside the window: the folder shows at
    // once, its recordings when the scan arrives, as a scan at once shows them.
    void scan_beside_shows_what_a_scan_at_once_shows()
    {
        QVERIFY(QFile::remove(_list));
        MainWindow at_once;
        at_once._load_folder(_dir->path());
        QVERIFY(!at_once._db_reading());
        QCOMPARE(shown(at_once), (QStringList{"a.wav=À faire", "b.wav=À faire", "c.wav=À faire"}));

        MainWindow::background_scan_bytes = 0; // every folder is scanned beside the window
        MainWindow beside;
        beside._load_folder(_dir->path());
        QVERIFY(beside._db_reading());
        QCOMPARE(beside._dir_label->text(), QStringLiteral("  📂  ") + _dir->path());
        QCOMPARE(beside.status_bar->currentMessage(), QStringLiteral("Lecture du dossier…"));
        QCOMPARE(beside.table->rowCount(), 0);
        QTRY_VERIFY(!beside._db_reading());
        QCOMPARE(shown(beside), shown(at_once));
        QCOMPARE(beside._lbl_files->text(), at_once._lbl_files->text());
        QVERIFY(beside.status_bar->currentMessage().isEmpty());
        // Nothing was written meanwhile; the next save writes what the scan found.
        QVERIFY(!QFile::exists(_list));
        QVERIFY(beside._save_db());
        drain();
        QCOMPARE(statuses_on_disk(_list), (QStringList{"a.wav=TODO", "b.wav=TODO", "c.wav=TODO"}));
    }

    // What a list read beside the window shows is what the same list read at once shows.
    void read_beside_shows_what_a_read_at_once_shows()
    {
        MainWindow::background_read_bytes = _threshold;
        MainWindow at_once;
        at_once._load_folder(_dir->path());
        QVERIFY(!at_once._db_reading());

        MainWindow::background_read_bytes = 0;
        MainWindow beside;
        beside._load_folder(_dir->path());
        QVERIFY(beside._db_reading());
        // The folder shows at once, the rows when the list arrives.
        QCOMPARE(beside._dir_label->text(), QStringLiteral("  📂  ") + _dir->path());
        QCOMPARE(beside.status_bar->currentMessage(), READING);
        QCOMPARE(beside.table->rowCount(), 0);
        QTRY_VERIFY(!beside._db_reading());

        QCOMPARE(shown(beside), (QStringList{"a.wav=À faire", "b.wav=Terminé", "c.wav=À faire"}));
        QCOMPARE(shown(beside), shown(at_once));
        QCOMPARE(beside._lbl_files->text(), at_once._lbl_files->text());
        QCOMPARE(beside.windowTitle(), at_once.windowTitle());
        QVERIFY(beside.status_bar->currentMessage().isEmpty());
        // c.wav, which the list lacks, is this window's addition in both, still to be saved.
        QVERIFY(list_marks(beside.table->_files) != beside._db_saved);
        QCOMPARE(beside._db_saved.size(), at_once._db_saved.size());
        QCOMPARE(beside._db_saved.size(), 2);
        // Another program's save is taken in, as after a read at once.
        QList<DictationFilePtr> theirs = read_list_file(_list).records;
        theirs[0]->status = DictationStatus::SUSPENDED;
        QVERIFY(write_list_file(_list, theirs));
        QTRY_COMPARE_WITH_TIMEOUT(shown(beside).value(0), QStringLiteral("a.wav=Suspendu"), 3000);
    }

    // A second folder opened before the first one's list arrives: the first list is dropped,
    // never shown, and nothing is written to it.
    void arrival_after_a_folder_switch_is_dropped()
    {
        QTemporaryDir other;
        QVERIFY(write_wav(other.filePath(QStringLiteral("z.wav")), 0.2));
        const QByteArray before = read_all(_list);
        MainWindow w;
        {
            HeldWorkers held;
            w._load_folder(_dir->path());
            QVERIFY(w._db_reading());
            w._load_folder(other.path());
            held.release();
            QTRY_VERIFY(!w._db_reading());
        }
        drain();
        QCOMPARE(shown(w), (QStringList{"z.wav=À faire"}));
        QCOMPARE(*w._db_path, other.filePath(QString::fromLatin1(LIST_FILE_NAME)));
        QCOMPARE(read_all(_list), before);
        QVERIFY(!QFile::exists(other.filePath(QString::fromLatin1(LIST_FILE_NAME))));
        // The watch is on the folder shown.
        QVERIFY(write_wav(other.filePath(QStringLiteral("y.wav")), 0.2));
        QTRY_COMPARE_WITH_TIMEOUT(w.table->rowCount(), 2, 3000);
    }

    // The window closed while its list is read: nothing changed, so nothing is written over the
    // file, and nothing shows afterwards.
    void close_during_the_read_writes_nothing()
    {
        const QByteArray before = read_all(_list);
        const qint64 stamp = modified_ns(_list);
        MainWindow w;
        w.show();
        {
            HeldWorkers held;
            w._load_folder(_dir->path());
            QVERIFY(w._db_reading());
            QVERIFY(w.close());
        }
        drain();
        QCOMPARE(read_all(_list), before);
        QCOMPARE(modified_ns(_list), stamp);
        QVERIFY(!QFile::exists(_list + QString::fromLatin1(PREVIOUS_LIST_SUFFIX)));
        QCOMPARE(w.table->rowCount(), 0);
    }

    // Files added while the list is read join it when it arrives, after its records; a close
    // meanwhile waits for the list and saves them with it.
    void files_added_during_the_read_join_the_list()
    {
        QTemporaryDir elsewhere;
        const QString added = elsewhere.filePath(QStringLiteral("ajout.wav"));
        QVERIFY(write_wav(added, 0.2));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        HeldWorkers held;
        w._load_folder(_dir->path());
        QVERIFY(w._db_reading());
        // "Ouvrir des fichiers", answered with the file.
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Typed into the name field, as a user may: a file picked through selectFile()
            // is lost while the dialog's folder view has not listed it yet.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!name)
                return;
            name->setText(added);
            static_cast<QDialog *>(dialog)->accept();
        });
        answer.start(20);
        w._add_files_dialog();
        QVERIFY(w._db_reading());
        QCOMPARE(shown(w), (QStringList{"ajout.wav=À faire"}));

        held.release_after(200);
        QVERIFY(w.close()); // waits for the list, then saves
        QVERIFY(!w._db_reading());
        QCOMPARE(shown(w), (QStringList{"a.wav=À faire", "b.wav=Terminé", "c.wav=À faire",
                                        "ajout.wav=À faire"}));
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=TODO", "b.wav=DONE", "c.wav=TODO", "ajout.wav=TODO"}));
    }

    // Ctrl+S while the list is read writes nothing then; the save is made when it arrives.
    void save_during_the_read_is_made_on_arrival()
    {
        const QByteArray before = read_all(_list);
        MainWindow w;
        HeldWorkers held;
        w._load_folder(_dir->path());
        QVERIFY(w._save_db());
        QCOMPARE(read_all(_list), before);
        // A change seen in the folder meanwhile waits for the list too.
        w._on_folder_changed();
        QCOMPARE(w.table->rowCount(), 0);
        QVERIFY(w._db_reading());
        held.release();
        QTRY_VERIFY(!w._db_reading());
        QCOMPARE(statuses_on_disk(_list), (QStringList{"a.wav=TODO", "b.wav=DONE", "c.wav=TODO"}));
        QCOMPARE(w.status_bar->currentMessage(), QStringLiteral("✅  Liste sauvegardée."));
        QVERIFY(list_marks(w.table->_files) == w._db_saved);
    }

    // An unreadable list read beside the window: the same warning when it arrives, the
    // folder's recordings listed, the file kept as it is until something changes.
    void unreadable_list_is_reported_on_arrival()
    {
        write_text(_list, "[{\"path\": \"/x\", \"crea");
        BoxWatcher boxes;
        MainWindow w;
        HeldWorkers held;
        w._load_folder(_dir->path());
        QVERIFY(w._db_reading());
        QCoreApplication::processEvents();
        QCOMPARE(boxes.boxes.size(), 0);
        held.release();
        QTRY_VERIFY(!w._db_reading());
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Erreur"));
        QVERIFY(boxes.boxes[0].text.startsWith(QStringLiteral("Impossible de lire la liste :\n")));
        QCOMPARE(shown(w), (QStringList{"a.wav=À faire", "b.wav=À faire", "c.wav=À faire"}));
        QVERIFY(w._db_unreadable);
        QVERIFY(w._save_db());
        QCOMPARE(w.status_bar->currentMessage(),
                 QStringLiteral("Liste inchangée : le fichier illisible est laissé en place."));
        QCOMPARE(read_all(_list), QByteArray("[{\"path\": \"/x\", \"crea"));
    }

    // A list file gone before the read began: the folder's recordings, as for a folder that
    // never had one, and no warning.
    void list_that_vanished_meanwhile()
    {
        BoxWatcher boxes;
        MainWindow w;
        {
            HeldWorkers held;
            w._load_folder(_dir->path());
            QVERIFY(w._db_reading());
            QVERIFY(QFile::remove(_list));
        }
        QTRY_VERIFY(!w._db_reading());
        QCOMPARE(shown(w), (QStringList{"a.wav=À faire", "b.wav=À faire", "c.wav=À faire"}));
        QVERIFY(!w._db_unreadable);
        QCOMPARE(boxes.boxes.size(), 0);
        QVERIFY(!QFile::exists(_list));
    }
};

QTEST_MAIN(TestMainWindowReading)
#include "test_main_window_reading.moc"
