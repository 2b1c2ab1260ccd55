#include "../dictation/dictation_test_support.h"
#include "../dictation/list_test_support.h"
#include "dictation_table.h"
#include "held_workers.h"
#include "list_file.h"
#include "list_lock.h"
#include "main_window.h"
#include "wav_fixture.h"
#include "window_records.h"
#include "window_test_home.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace {

QByteArray bytes_of(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Saves made beside the window: what reaches the disk, and what the user may do meanwhile.
class TestMainWindowSave : public QObject
{
    Q_OBJECT

    std::optional<QTemporaryDir> _dir;
    QString _list;
    qsizetype _threshold = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(window_test_home_is_private());
        _threshold = MainWindow::background_save_records;
    }

    void init()
    {
        QVERIFY(_dir.emplace().isValid());
        _list = _dir->filePath(QString::fromLatin1(LIST_FILE_NAME));
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            QVERIFY(write_wav(_dir->filePath(QString::fromLatin1(name)), 0.2));
        MainWindow::background_save_records = 0; // every list is saved beside the window
    }

    void cleanup()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        MainWindow::background_save_records = _threshold;
    }

    // A small list whose lock another process holds: Ctrl+S returns at once and the window
    // goes on (its timers fire, the status bar says the list is being saved) while the save
    // waits beside it; once the holder is done, the list is written under the lock.
    void held_lock_is_waited_for_beside_the_window()
    {
        // A small list: saved at once, unless its lock may have to be waited for.
        MainWindow::background_save_records = _threshold;
        MainWindow w;
        w._load_folder(_dir->path());
        QCOMPARE(w.table->_files.size(), 3);
        QProcess holder;
        holder.start(QStringLiteral("flock"),
                     {ListLock::lock_path(_list), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("echo held; sleep 1.5")});
        QVERIFY(holder.waitForReadyRead(5000));
        w.table->_files[1]->status = DictationStatus::DONE;
        int ticks = 0;
        QTimer tick;
        tick.setInterval(20);
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(w._save_db());
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(w._db_saving());
        QCOMPARE(w.status_bar->currentMessage(), QStringLiteral("💾  Enregistrement de la liste…"));
        QTRY_VERIFY_WITH_TIMEOUT(!w._db_saving(), 10000);
        // Not before the holder gave the lock back.
        QCOMPARE(holder.state(), QProcess::NotRunning);
        QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(ticks >= 30, qPrintable(QString::number(ticks)));
        QCOMPARE(w.status_bar->currentMessage(), QStringLiteral("✅  Liste sauvegardée."));
        QVERIFY(bytes_of(_list).contains("\"DONE\""));
        QVERIFY(!QFileInfo::exists(ListLock::lock_path(_list)));
    }

    // The file written beside the window holds the very bytes the window writes at once.
    void same_bytes_as_a_save_made_at_once()
    {
        MainWindow w;
        w._load_folder(_dir->path());
        QCOMPARE(w.table->_files.size(), 3);
        // The lengths come in beside the window: once they are there, nothing else changes.
        QTRY_VERIFY(std::all_of(w.table->_files.cbegin(), w.table->_files.cend(),
                                [](const DictationFilePtr &f) { return f->duration_s != 0; }));
        w.table->_files[1]->status = DictationStatus::DONE;
        w.table->_files[2]->notes = Json::object({{"à voir", {1, 2.5, nullptr}}});
        QVERIFY(w._save_db());
        QVERIFY(w._db_saving());
        QTRY_VERIFY(!w._db_saving());
        QCOMPARE(w.status_bar->currentMessage(), QStringLiteral("✅  Liste sauvegardée."));
        QCOMPARE(list_marks(w.table->_files), w._db_saved);
        const QByteArray beside = bytes_of(_list);
        QCOMPARE(beside,
                 QByteArray::fromStdString(write_json(list_to_json(w.table->_files), "\n")));

        MainWindow::background_save_records = _threshold;
        QVERIFY(QFile::remove(_list));
        QVERIFY(w._save_db());
        QVERIFY(!w._db_saving());
        QCOMPARE(bytes_of(_list), beside);

        // Saved beside the window again, one value now of another JSON type only: written as
        // it now is, the records left alone as they were.
        MainWindow::background_save_records = 0;
        w.table->_files[0]->job_number = 0.0;
        QVERIFY(w._save_db());
        QTRY_VERIFY(!w._db_saving());
        const QByteArray again = bytes_of(_list);
        QVERIFY(again != beside);
        QCOMPARE(again, QByteArray::fromStdString(write_json(list_to_json(w.table->_files), "\n")));
    }

    // A status change and an added file made while the save runs are not in its file, are
    // still unsaved afterwards, and reach the file at the next save.
    void change_during_a_save_waits_for_the_next()
    {
        MainWindow w;
        w._load_folder(_dir->path());
        QVERIFY(write_wav(_dir->filePath(QStringLiteral("d.wav")), 0.2));
        {
            HeldWorkers held;
            QVERIFY(w._save_db());
            QVERIFY(w._db_saving());
            const DictationFilePtr a = record_named(w, QStringLiteral("a.wav"));
            QVERIFY(a);
            w.table->_on_menu_choice(a, DictationTable::MENU_STATUS + int(DictationStatus::DONE));
            QCOMPARE(a->status, DictationStatus::DONE);
            w.table->add_file(std::make_shared<DictationFile>(_dir->filePath("d.wav")));
        }
        QTRY_VERIFY(!w._db_saving());
        QCOMPARE(statuses_on_disk(_list), (QStringList{"a.wav=TODO", "b.wav=TODO", "c.wav=TODO"}));
        QCOMPARE(w.table->_files.size(), 4);
        QVERIFY(list_marks(w.table->_files) != w._db_saved);

        QVERIFY(w._save_db());
        QTRY_VERIFY(!w._db_saving());
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=DONE", "b.wav=TODO", "c.wav=TODO", "d.wav=TODO"}));
        QCOMPARE(list_marks(w.table->_files), w._db_saved);
    }

    // Another program changed the list before the save wrote it, and the user changed a record
    // while it ran: the other program's records come into the table, the user's change stays,
    // unsaved, and goes with the next save.
    void merge_during_a_save_keeps_both_sides()
    {
        MainWindow w;
        w._load_folder(_dir->path());
        QVERIFY(w._save_db());
        QTRY_VERIFY(!w._db_saving());
        QVERIFY(write_wav(_dir->filePath(QStringLiteral("d.wav")), 0.2));
        {
            HeldWorkers held;
            QVERIFY(w._save_db());
            QList<DictationFilePtr> theirs = read_list_file(_list).records;
            QCOMPARE(theirs.size(), 3);
            theirs[1]->status = DictationStatus::DONE;
            theirs.append(std::make_shared<DictationFile>(_dir->filePath("d.wav")));
            QVERIFY(write_list_file(_list, theirs));
            w.table->_on_menu_choice(w.table->_files[2],
                                     DictationTable::MENU_STATUS + int(DictationStatus::SUSPENDED));
        }
        QTRY_VERIFY(!w._db_saving());
        QStringList shown;
        for (const DictationFilePtr &f : w.table->_files)
            shown << f->filename() + QLatin1Char('=') + status_name(f->status);
        QCOMPARE(shown, (QStringList{"a.wav=TODO", "b.wav=DONE", "c.wav=SUSPENDED", "d.wav=TODO"}));
        QCOMPARE(w.table->rowCount(), 4);
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=TODO", "b.wav=DONE", "c.wav=TODO", "d.wav=TODO"}));
        QVERIFY(list_marks(w.table->_files) != w._db_saved);

        QVERIFY(w._save_db());
        QTRY_VERIFY(!w._db_saving());
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=TODO", "b.wav=DONE", "c.wav=SUSPENDED", "d.wav=TODO"}));
        QCOMPARE(list_marks(w.table->_files), w._db_saved);
    }

    // A long list is copied for its save a slice at a time, the window's events running in
    // between: a change made to a record before its turn goes with this save, one made to a
    // record already copied stays unsaved and goes with the next; what is written is what a
    // save made at once writes of the same records.
    void change_while_the_records_are_copied()
    {
        for (int i = 0; i < 1200; ++i)
            QVERIFY(write_wav(
                _dir->filePath(QStringLiteral("r%1.wav").arg(i, 4, 10, QLatin1Char('0'))), 0.01));
        MainWindow w;
        w._load_folder(_dir->path());
        QTRY_VERIFY(!w._db_reading());
        QCOMPARE(w.table->_files.size(), 1203);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(w.table->_files.cbegin(), w.table->_files.cend(),
                        [](const DictationFilePtr &f) { return f->duration_s != 0; }),
            20000);
        QVERIFY(w._save_db());
        QTRY_VERIFY(!w._db_saving());
        const qint64 slice = MainWindow::save_copy_slice_ns;
        MainWindow::save_copy_slice_ns = 0;
        const auto restore = qScopeGuard([slice] { MainWindow::save_copy_slice_ns = slice; });
        const DictationFilePtr early = w.table->_files[10];
        const DictationFilePtr late = w.table->_files[1100];
        QVERIFY(w._save_db());
        QVERIFY(w._db_saving());
        w.table->_on_menu_choice(early, DictationTable::MENU_STATUS + int(DictationStatus::DONE));
        w.table->_on_menu_choice(late,
                                 DictationTable::MENU_STATUS + int(DictationStatus::SUSPENDED));
        QTRY_VERIFY(!w._db_saving());
        auto status_on_disk = [&](const DictationFilePtr &f) {
            for (const QString &s : statuses_on_disk(_list))
                if (s.startsWith(f->filename() + QLatin1Char('=')))
                    return s.mid(f->filename().size() + 1);
            return QString();
        };
        QCOMPARE(status_on_disk(early), QStringLiteral("TODO"));
        QCOMPARE(status_on_disk(late), QStringLiteral("SUSPENDED"));
        QVERIFY(list_marks(w.table->_files) != w._db_saved);
        QVERIFY(w._save_db());
        QTRY_VERIFY(!w._db_saving());
        QCOMPARE(status_on_disk(early), QStringLiteral("DONE"));
        QCOMPARE(list_marks(w.table->_files), w._db_saved);
        QCOMPARE(bytes_of(_list),
                 QByteArray::fromStdString(write_json(list_to_json(w.table->_files), "\n")));
    }

    // Ctrl+S while a save runs: one more save follows it, never two at once.
    void second_save_follows_the_running_one()
    {
        MainWindow w;
        w._load_folder(_dir->path());
        {
            HeldWorkers held;
            QVERIFY(w._save_db());
            w.table->_files[2]->status = DictationStatus::SUSPENDED;
            QVERIFY(w._save_db());
            QVERIFY(w._db_save_again);
        }
        QTRY_VERIFY(!w._db_saving() && !w._db_save_again);
        QCOMPARE(statuses_on_disk(_list),
                 (QStringList{"a.wav=TODO", "b.wav=TODO", "c.wav=SUSPENDED"}));
        QCOMPARE(list_marks(w.table->_files), w._db_saved);
    }

    // Closing while a save runs: the window goes at once and the event loop goes on while the
    // running save ends and the close-down's own save writes what changed since; the program
    // is told to end only then, with the file whole and holding the latest records. A change
    // made while the close-down's save runs is saved too before the end.
    void close_during_a_save()
    {
        auto w = std::make_unique<MainWindow>();
        w->_load_folder(_dir->path());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QSignalSpy closed(w.get(), &MainWindow::closed);
        BoxWatcher boxes;
        {
            HeldWorkers held;
            QVERIFY(w->_save_db());
            QVERIFY(w->_db_saving());
            w->table->_files[0]->status = DictationStatus::DONE;
            w->table->_on_menu_choice(w->table->_files[1], DictationTable::MENU_REMOVE);
            QVERIFY(!w->close());
            QVERIFY(!w->isVisible());
            // The event loop runs: a timer fires while the save is held up.
            bool fired = false;
            QTimer::singleShot(0, [&fired] { fired = true; });
            QTRY_VERIFY(fired);
            QCOMPARE(closed.size(), 0);
            QCOMPARE(statuses_on_disk(_list), QStringList());
        }
        // The first save has written its snapshot; the close-down's own one is handed over
        // once that is taken in, and held: a change made now goes with the save after it.
        HeldWorkers again;
        QCOMPARE(statuses_on_disk(_list), (QStringList{"a.wav=TODO", "b.wav=TODO", "c.wav=TODO"}));
        QTRY_VERIFY(w->_close_step == MainWindow::CloseStep::Saving);
        QVERIFY(w->_db_saving());
        w->table->_files[1]->status = DictationStatus::SUSPENDED;
        QTest::qWait(100);
        QCOMPARE(closed.size(), 0);
        again.release();
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(!w->_db_saving());
        QCOMPARE(boxes.boxes.size(), 0);
        QCOMPARE(statuses_on_disk(_list), (QStringList{"a.wav=DONE", "c.wav=SUSPENDED"}));
        QVERIFY(!w->isVisible());
        QCOMPARE(list_marks(w->table->_files), w->_db_saved);
        w.reset();
    }

    // A save that fails beside the window still says so, in the same box.
    void failing_save_shows_the_box()
    {
        MainWindow w;
        w._load_folder(_dir->path());
        w.table->_files[0]->status = DictationStatus::DONE;
        const ListMarks before = w._db_saved;
        QVERIFY(QDir(_dir->path()).removeRecursively());
        BoxWatcher boxes;
        QVERIFY(w._save_db());
        QTRY_VERIFY(!w._db_saving());
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Erreur"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QVERIFY(boxes.boxes[0].text.startsWith(QStringLiteral("Sauvegarde impossible :\n")));
        QCOMPARE(w._db_saved, before);
        QCOMPARE(w.table->_files[0]->status, DictationStatus::DONE);
        QVERIFY(w.status_bar->currentMessage().isEmpty());
    }

    // Another folder asked for while the save runs opens once the list is written.
    void folder_opened_during_a_save_waits_for_it()
    {
        QTemporaryDir other;
        QVERIFY(write_wav(other.filePath(QStringLiteral("z.wav")), 0.2));
        MainWindow w;
        w._load_folder(_dir->path());
        w.table->_files[1]->status = DictationStatus::DONE;
        {
            HeldWorkers held;
            QVERIFY(w._save_db());
            w._load_folder(other.path());
            QCOMPARE(w.table->_files.size(), 3);
        }
        QTRY_COMPARE(w.table->_files.size(), 1);
        QCOMPARE(w.table->_files[0]->filename(), QStringLiteral("z.wav"));
        QCOMPARE(statuses_on_disk(_list), (QStringList{"a.wav=TODO", "b.wav=DONE", "c.wav=TODO"}));
    }

    // Files handed over by a later start while a save runs join the folder they came with,
    // once the save is written.
    void files_from_a_later_start_wait_for_the_save()
    {
        QTemporaryDir other;
        const QString picked = other.filePath(QStringLiteral("y.wav"));
        QVERIFY(write_wav(picked, 0.2));
        QVERIFY(write_wav(other.filePath(QStringLiteral("z.wav")), 0.2));
        MainWindow w;
        w._load_folder(_dir->path());
        {
            HeldWorkers held;
            QVERIFY(w._save_db());
            w._open_paths({other.path(), {picked}});
            QCOMPARE(w.table->_files.size(), 3);
        }
        QTRY_COMPARE(w._db_path,
                     std::optional(other.filePath(QString::fromLatin1(LIST_FILE_NAME))));
        QTRY_VERIFY(!w._db_saving() && !w._db_reading());
        QStringList names;
        for (const DictationFilePtr &f : w.table->_files)
            names << f->filename() + QLatin1Char('=') + status_name(f->status);
        QCOMPARE(names, (QStringList{"y.wav=IN_PROGRESS", "z.wav=TODO"}));
        QCOMPARE(statuses_on_disk(_list), (QStringList{"a.wav=TODO", "b.wav=TODO", "c.wav=TODO"}));
    }
};

QTEST_MAIN(TestMainWindowSave)
#include "test_main_window_save.moc"
