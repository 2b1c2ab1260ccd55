/*
 * Drives a real main window with key presses and direct calls, then checks what a typist would
 * notice: the current row, record statuses, the list file on disk, the clipboard, the status bar
 * and the shortcuts dialog. Tests that need recordings build a Window, which fills a temporary
 * folder before loading it. Commands work on the current row, so a test selects one first unless
 * it is checking what happens without one. Settings are removed before each test, so a value
 * stored by one cannot reach the next. Labels and key names are compared in French.
 */
#include "../dictation/list_test_support.h"
#include "app_settings.h"
#include "dictation_file.h"
#include "dictation_table.h"
#include "main_window.h"
#include "player_panel.h"
#include "qt_translations.h"
#include "timestamp_text.h"
#include "wav_fixture.h"
#include "window_test_home.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Reads the record from the current row at each call, so comparing two calls shows whether the
// selection went to another recording, even if sorting has renumbered the rows.
DictationFilePtr current(const MainWindow &w)
{
    return w.table->record_at(w.table->currentRow());
}

// The title must match exactly; null comes back when no menu has it, so the caller checks before
// use.
QMenu *menu_titled(MainWindow &w, const QString &title)
{
    for (QAction *action : w.menuBar()->actions())
        if (action->menu() && action->text() == title)
            return action->menu();
    return nullptr;
}

// A window on a folder of `count` recordings, shown and active so its shortcuts work.
struct Window
{
    // Declared before the window, so it is destroyed after it: the folder still exists while the
    // window is torn down.
    QTemporaryDir folder;
    MainWindow w;

    explicit Window(int count, double seconds = 0.5)
    {
        // One letter per file: a count of 3 writes a.wav, b.wav and c.wav. They must exist before
        // _load_folder() runs.
        for (int i = 0; i < count; ++i)
            write_wav(folder.filePath(QStringLiteral("%1.wav").arg(QChar(u'a' + i))), seconds);
        w.show();
        w.activateWindow();
        w._load_folder(folder.path());
    }
    void key(Qt::Key key) { QTest::keyClick(&w, key, Qt::ControlModifier | Qt::ShiftModifier); }
};

} // namespace

class TestMainWindowTypist : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failure here keeps QtTest from running the tests at all, which matters because init()
    // deletes the settings file.
    void initTestCase()
    {
        QVERIFY(window_test_home_is_private());
        // The key names as the program shows them, in French.
        install_qt_french_translations(qApp);
    }
    void init() { remove_settings_file(); }

    void timestamps_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << "[00:00:00]";
        // 754999 ms is 754 whole seconds, or 12 min 34 s; rounding up would show 35.
        QTest::newRow("milliseconds dropped") << qint64(754999) << "[00:12:34]";
        QTest::newRow("an hour") << qint64(3600000) << "[01:00:00]";
        // 100 hours plus 61 seconds: the hours grow to three digits instead of wrapping at 24 or
        // 100.
        QTest::newRow("a hundred hours") << qint64(360000000 + 61000) << "[100:01:01]";
        // A negative position is shown as zero, with no minus sign.
        QTest::newRow("before the start") << qint64(-20) << "[00:00:00]";
    }

    void timestamps()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(timestamp_text(ms), text);
    }

    // Ctrl+Shift+Return: the list file holds DONE for the dictation, and the row that followed
    // it is picked (in progress, loaded), also when the rows are sorted by status and the
    // finished one moves.
    void done_and_next_data()
    {
        QTest::addColumn<bool>("by_status");
        QTest::newRow("list order") << false;
        QTest::newRow("sorted by status") << true;
    }

    void done_and_next()
    {
        QFETCH(bool, by_status);
        Window win(3);
        MainWindow &w = win.w;
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.table->rowCount(), 3);
        if (by_status)
            w.table->sortByColumn(7, Qt::DescendingOrder);
        // Both records are taken after the sort, so they are the first two rows as displayed.
        // Finishing the first can move it, so the later checks compare records and not row
        // numbers.
        const DictationFilePtr first = w.table->record_at(0);
        const DictationFilePtr second = w.table->record_at(1);
        w.table->selectRow(0);
        QCOMPARE(current(w), first);
        QCOMPARE(first->status, DictationStatus::IN_PROGRESS);

        win.key(Qt::Key_Return);
        // The file is polled, which leaves room for a save that ends after the key press returns.
        QTRY_VERIFY(statuses_on_disk(win.folder.path() + QStringLiteral("/.quillory.json"))
                        .contains(first->filename() + "=DONE"));
        QCOMPARE(first->status, DictationStatus::DONE);
        QCOMPARE(current(w), second);
        QCOMPARE(second->status, DictationStatus::IN_PROGRESS);
        QVERIFY(w.player->loaded_path().endsWith(second->filename()));
    }

    // On the last row the dictation is finished and saved; nothing follows it.
    void done_on_the_last_row()
    {
        Window win(2);
        MainWindow &w = win.w;
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.table->selectRow(1);
        const DictationFilePtr last = current(w);
        win.key(Qt::Key_Return);
        QTRY_COMPARE(statuses_on_disk(win.folder.path() + QStringLiteral("/.quillory.json")),
                     (QStringList{"a.wav=TODO", "b.wav=DONE"}));
        // With no row to move to, the selection and the player both stay on b.wav.
        QCOMPARE(current(w), last);
        QVERIFY(w.player->loaded_path().endsWith(QLatin1String("b.wav")));
    }

    // The status keys act on the current row as the table's "Changer le statut" does: the row
    // shows it, nothing is saved until Ctrl+S.
    void status_keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("F5") << int(Qt::Key_F5) << int(DictationStatus::TODO) << "À faire";
        QTest::newRow("F6") << int(Qt::Key_F6) << int(DictationStatus::IN_PROGRESS) << "En cours";
        QTest::newRow("F7") << int(Qt::Key_F7) << int(DictationStatus::SUSPENDED) << "Suspendu";
        QTest::newRow("F8") << int(Qt::Key_F8) << int(DictationStatus::DONE) << "Terminé";
    }

    void status_keys()
    {
        QFETCH(int, key);
        QFETCH(int, status);
        QFETCH(QString, text);
        Window win(2);
        MainWindow &w = win.w;
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.table->selectRow(1);
        const DictationFilePtr record = current(w);
        if (status == int(DictationStatus::IN_PROGRESS))
            record->status = DictationStatus::TODO;
        win.key(Qt::Key(key));
        QCOMPARE(int(record->status), status);
        // The row is looked up from the record, so the check holds wherever the record is
        // displayed.
        QCOMPARE(w.table->item(w.table->row_of(record), 7).text(), text);
        QCOMPARE(w.table->record_at(0)->status, DictationStatus::TODO);
        // No list file exists yet: loading the folder, selecting a row and changing its status all
        // leave the disk alone.
        QVERIFY(!QFile::exists(win.folder.filePath(QStringLiteral(".quillory.json"))));
    }

    // With no folder loaded there is no current record; both keys must return without acting on
    // one.
    void status_key_without_a_row()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_F8, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(&w, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.table->rowCount(), 0);
    }

    // A remote or global command that changes the list waits for no box: it is dropped while
    // one of the window's boxes asks its question, and says so; afterwards it acts.
    void list_commands_not_while_a_box_asks()
    {
        Window win(2);
        MainWindow &w = win.w;
        w.table->selectRow(0);
        const DictationFilePtr first = current(w);
        DictationFilePtr during;
        QString said;
        // Queued before exec() because exec() blocks: the timer fires inside the box's own event
        // loop, while the box is modal. Results are stored and compared afterwards, since a
        // failing QCOMPARE in the lambda would leave only the lambda.
        QTimer::singleShot(0, &w, [&] {
            w._run_remote_action(QStringLiteral("next"));
            during = current(w);
            said = w.status_bar->currentMessage();
            // Without this close, exec() would not return and the test would hang.
            if (QWidget *box = QApplication::activeModalWidget())
                box->close();
        });
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Erreur"), QStringLiteral("?"),
                        QMessageBox::Ok, &w);
        box.exec();
        QCOMPARE(during, first);
        QCOMPARE(said, QStringLiteral("« Fichier suivant » ignoré : une boîte de dialogue de "
                                      "Quillory attend une réponse."));
        // The same command with no box open now moves to the second file, so the earlier refusal
        // came from the box.
        w._run_remote_action(QStringLiteral("next"));
        QCOMPARE(current(w), w.table->record_at(w.table->row_of(w.table->_files.at(1))));
        QVERIFY(current(w) != first);
    }

    // Ctrl+Shift+F9 puts the position heard on the clipboard, hours included.
    void timestamp_on_the_clipboard()
    {
        // Twenty seconds of sound leave room for the seek to 12.6 s below.
        Window win(1, 20.0);
        MainWindow &w = win.w;
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // A marker text: finding it again after the key press proves that the clipboard was not
        // touched while no dictation was loaded.
        QGuiApplication::clipboard()->setText(QStringLiteral("avant"));
        win.key(Qt::Key_F9);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("avant"));
        QVERIFY(w.status_bar->currentMessage().contains(QStringLiteral("Aucune dictée")));

        w.table->selectRow(0);
        // The duration becomes positive once the recording is loaded, so the seek waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(w.player->duration_ms() > 0, 10000);
        w.player->seek_to(12600);
        // Any position from 12000 to 12999 ms gives [00:00:12], so a seek to 12600 may land up to
        // 600 ms early without changing the expected text.
        QTRY_VERIFY_WITH_TIMEOUT(w.player->position_ms() >= 12000, 10000);
        win.key(Qt::Key_F9);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("[00:00:12]"));
        QCOMPARE(w.status_bar->currentMessage(), QStringLiteral("Horodatage copié : [00:00:12]"));
    }

    // Aide → "Raccourcis clavier" lists each key of the menus as the menus show it, in French,
    // and the global keys that are set.
    void shortcuts_dialog_lists_the_menu_keys()
    {
        {
            // The inner block ends this settings object before the window is built, so the window
            // starts with the global key already stored.
            AppSettings settings;
            settings.set(QStringLiteral("global_shortcuts.done-next"), "Ctrl+Alt+N");
        }
        MainWindow w;
        // Every keyed command of the menus, those of their submenus ("Canal") too.
        QList<QAction *> keyed;
        // A std::function, because the lambda calls itself for submenus. An entry that opens a
        // submenu is descended into and not collected; one without a shortcut is left out.
        const std::function<void(QMenu *)> collect = [&](QMenu *menu) {
            for (QAction *action : menu->actions()) {
                if (action->menu())
                    collect(action->menu());
                else if (!action->shortcut().isEmpty())
                    keyed << action;
            }
        };
        for (QAction *entry : w.menuBar()->actions())
            collect(entry->menu());
        QStringList seen, global;
        // trigger() below blocks while the dialog is open, so this runs from the dialog's event
        // loop, copies the rows as joined text and closes it. If no dialog appears, the lists stay
        // empty and the size check fails.
        QTimer::singleShot(0, &w, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            if (auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("window_shortcuts")))
                for (int r = 0; r < table->rowCount(); ++r)
                    seen << table->item(r, 0)->text() + " | " + table->item(r, 1)->text() + " | " +
                                table->item(r, 2)->text();
            if (auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("global_shortcuts")))
                for (int r = 0; r < table->rowCount(); ++r)
                    global << table->item(r, 0)->text() + " | " + table->item(r, 1)->text();
            dialog->close();
        });
        QMenu *help = menu_titled(w, QStringLiteral("Aide"));
        QVERIFY(help);
        QAction *entry = help->actions().last();
        QCOMPARE(entry->text(), QStringLiteral("⌨  Raccourcis clavier"));
        entry->trigger();
        // Equal sizes, together with the one-match check per action below, mean that no command is
        // missing, repeated or added.
        QCOMPARE(seen.size(), keyed.size());
        QVERIFY(seen.contains("Lecture | ▶ / ⏸  Lecture / Pause | Espace"));
        QVERIFY(seen.contains("Fichier | ➕  Ajouter des fichiers… | Ctrl+Maj+O"));
        QVERIFY(seen.contains("Dictée | ✅  Terminer et passer à la suivante | Ctrl+Maj+Retour"));
        QVERIFY(seen.contains("Dictée | 🕒  Copier l'horodatage | Ctrl+Maj+F9"));
        QCOMPARE(seen.filter("Canal suivant").size(), 1);
        // The separators on both sides make the whole label match, so a label contained in a
        // longer one is not counted twice.
        for (QAction *action : keyed)
            QVERIFY2(seen.filter(" | " + action->text() + " | ").size() == 1,
                     qPrintable(action->text()));
        // One global key was set, so exactly one row is expected: commands without a global key
        // are not listed.
        QCOMPARE(global, QStringList{"✅  Terminer et passer à la suivante | Ctrl+Alt+N"});
    }
};

QTEST_MAIN(TestMainWindowTypist)
#include "test_main_window_typist.moc"
