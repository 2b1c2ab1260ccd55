/*
 * Checks the main window's frame: its first look, the geometry and theme it takes from the
 * settings, what closing writes, and how settings errors are told. The settings file is the
 * channel between steps: a test writes it before building a window, since the window reads it
 * while being built, and reads it back through a new AppSettings to see what reached the disk.
 * init() clears the settings before each test. The colours and the application's style sheet
 * outlive a window, so tests that turn them dark set the light theme again.
 */
#include "app_settings.h"
#include "folder_tree.h"
#include "main_window.h"
#include "palette.h"
#include "player_panel.h"
#include "settings_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

// Runs with a HOME of its own (set by the test registration), so the window's settings file
// is AppSettings::CONFIG_PATH under that HOME.
class TestMainWindowFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // When initTestCase() fails, Qt Test runs no test function, so init() does not get to delete a
    // real settings folder.
    void initTestCase()
    {
        // The window reads and writes the settings under HOME: refuse to run on a real one.
        if (!QDir::homePath().endsWith(QStringLiteral("/home-test_main_window_frame")))
            QFAIL("run through ctest, which gives this test a HOME of its own");
    }

    // The settings path is normally a folder, but failed_settings_writes_are_told_once() puts a
    // plain file there. removeRecursively() handles the first and QFile::remove() the second, so a
    // test that stopped halfway does not spoil the next.
    void init()
    {
        const QString folder = QFileInfo(AppSettings::CONFIG_PATH).absolutePath();
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        QVERIFY(AppSettings::CONFIG_PATH.startsWith(QDir::homePath()));
    }

    void first_start()
    {
        MainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Quillory"));
        QCOMPARE(w.minimumSize(), QSize(1100, 700));
        QCOMPARE(w.geometry(), QRect(100, 100, 1280, 800));
        QCOMPARE(w._dir_label->text(), QStringLiteral("  Aucun dossier ouvert"));
        QCOMPARE(w._dir_label->styleSheet(),
                 QStringLiteral("background:#FFFFFF;color:#66758A;padding:6px 12px;"
                                "border-bottom:1px solid #D6DEEC;font-size:11px;"));
        QVERIFY(!w._db_path.has_value());
        QVERIFY(!w._pedal_worker);
        QVERIFY(!w._pedal_connected);
        // Equal minimum and maximum heights keep the splitter and the layout from resizing the
        // player.
        QCOMPARE(w.player->minimumHeight(), 180);
        QCOMPARE(w.player->maximumHeight(), 180);
        auto *splitter = w.findChild<QSplitter *>();
        QCOMPARE(splitter->handleWidth(), 1);
        QCOMPARE(splitter->widget(0), static_cast<QWidget *>(w.folder_tree));
        QCOMPARE(w.statusBar(), w.status_bar);
        for (QLabel *label : {w._lbl_files, w._lbl_format, w._lbl_pedal})
            QCOMPARE(label->styleSheet(), QStringLiteral("color:#66758A;padding:0 8px;"));
        QVERIFY(w._lbl_pedal->text().isEmpty());
        // Nothing is written before the first change.
        QVERIFY(!QFile::exists(AppSettings::CONFIG_PATH));
    }

    void close_without_folder_writes_settings_only()
    {
        {
            // The inner block destroys the window before the settings are read back. The window is
            // not shown, so the close event is sent to it directly.
            MainWindow w;
            w.setGeometry(30, 40, 1200, 760);
            QCloseEvent ev;
            QApplication::sendEvent(&w, &ev);
            QVERIFY(ev.isAccepted());
            // With no folder open there is no list to save, hence no message about one.
            QVERIFY(w.status_bar->currentMessage().isEmpty());
        }
        AppSettings back;
        const WindowGeometry g = back.load_geometry();
        QCOMPARE(QRect(g.x, g.y, g.width, g.height), QRect(30, 40, 1200, 760));
        // Hidden entries are listed too, so a temporary file left by the write would make this
        // fail.
        QCOMPARE(QDir(QFileInfo(AppSettings::CONFIG_PATH).absolutePath())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"settings.json"});
    }

    // The notice about unreadable settings is posted once the window is up, and then stands
    // alone in the status bar instead of under the file counts.
    void unreadable_settings_notice_after_show()
    {
        QVERIFY(QDir().mkpath(QFileInfo(AppSettings::CONFIG_PATH).absolutePath()));
        QFile file(AppSettings::CONFIG_PATH);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The comma before the inner closing brace makes this invalid JSON, although the theme
        // itself could be guessed.
        file.write("{\"general\": {\"theme\": \"dark\",}}");
        file.close();
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.status_bar->currentMessage().startsWith(
            QStringLiteral("⚠️  Paramètres illisibles")));
        // A temporary message hides the status bar's normal widgets. The pause lets anything that
        // follows the notice run before the label is checked.
        QTest::qWait(50);
        QVERIFY(!w._lbl_files->isVisible());
    }

    // A box about a failed settings write, posted just before the window closes, does not
    // come up after it: it would keep the program running behind a closed window. The close
    // says it is done.
    void nothing_opens_after_close()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy closed(&w, &MainWindow::closed);
        // Only queues the box: no events run between this call and close(), so the box is still
        // waiting when the window goes.
        w._on_settings_write_failed(QStringLiteral("disque plein"));
        QVERIFY(w.close());
        QCOMPARE(closed.count(), 1);
        // Runs the event loop long enough for the queued box to appear if the close did not cancel
        // it.
        QTest::qWait(100);
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY2(!(top->isVisible() && qobject_cast<QMessageBox *>(top)),
                     "a box came up after the close");
    }

    void dark_theme_from_settings()
    {
        AppSettings s;
        s.set(QStringLiteral("general.theme"), "dark");
        MainWindow w;
        QCOMPARE(COLORS[u"bg"], QStringLiteral("#1E1E2E"));
        QVERIFY(w._dir_label->styleSheet().contains(QStringLiteral("#252535")));
        QCOMPARE(qApp->styleSheet(), STYLESHEET);
        // Later tests expect light colours, such as the cancelled row of
        // accepted_settings_apply().
        set_theme(QStringLiteral("light"));
    }

    // 640x480 is below the 1100x700 minimum: the size is raised to it, while the position 10,20 is
    // kept.
    void small_stored_size_opens_at_minimum()
    {
        AppSettings s;
        s.save_geometry(10, 20, 640, 480);
        MainWindow w;
        QCOMPARE(w.geometry(), QRect(10, 20, 1100, 700));
    }

    // The window fits its screen and keeps its title bar within reach, whatever the settings
    // file holds; what close-down stores again is the fitted geometry.
    void stored_geometry_is_brought_on_screen_data()
    {
        // The rows assume a 1920x1080 screen at 0,0 and a 1280x1024 one at 1920,200, so the
        // desktop ends at x = 3200.
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("a million pixels")
            << QRect(0, 0, 1000000, 1000000) << QRect(0, 0, 1920, 1080);
        // x = 2000 lies on the second screen, so the window is cut to that screen's size and moved
        // to its corner, not to the first screen's.
        QTest::newRow("a million on the second screen")
            << QRect(2000, 300, 1000000, 1000000) << QRect(1920, 200, 1280, 1024);
        // From x = 3150 only 50 pixels of the window's width are left before 3200. That is too
        // little to reach, and the window goes back to the first-start position.
        QTest::newRow("title bar off every screen")
            << QRect(3150, 300, 1280, 800) << QRect(100, 100, 1280, 800);
        // 2100 + 1100 is exactly 3200: a window that just touches the right edge fits and must not
        // be moved.
        QTest::newRow("on the second screen")
            << QRect(2100, 400, 1100, 700) << QRect(2100, 400, 1100, 700);
    }

    void stored_geometry_is_brought_on_screen()
    {
        QFETCH(QRect, stored);
        QFETCH(QRect, expected);
        // With another screen layout the expected rectangles mean nothing, so this is checked
        // before any window is made.
        QCOMPARE(QGuiApplication::screens().size(), 2);
        {
            AppSettings s;
            s.save_geometry(stored.x(), stored.y(), stored.width(), stored.height());
        }
        {
            MainWindow w;
            QCOMPARE(w.geometry(), expected);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QCOMPARE(w.size(), expected.size());
            QVERIFY(w.close());
        }
        // Read after the window has closed: the oversized or unreachable values must be gone from
        // the file.
        const WindowGeometry g = AppSettings().load_geometry();
        QCOMPARE(QRect(g.x, g.y, g.width, g.height), expected);
    }

    void accepted_settings_apply_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("ok") << true;
        QTest::newRow("cancel") << false;
    }

    void accepted_settings_apply()
    {
        QFETCH(bool, accept);
        MainWindow w;
        QCOMPARE(w.player->skip_ms(), 3000);
        bool seen = false;
        // Queued before _open_settings(), which blocks in the dialog; the dialog's own event loop
        // then runs this. If no dialog is up by then, `seen` stays false and the test fails.
        QTimer::singleShot(0, &w, [&] {
            auto *dlg = qobject_cast<SettingsDialog *>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            seen = true;
            // Index 1 is the dark theme, as the colours expected after accepting show. Each value
            // set here differs from the one in force, so a change that is not applied is noticed.
            dlg->_theme->setCurrentIndex(1);
            dlg->_skip_ms->setValue(5000);
            dlg->_default_author->setText(QStringLiteral("Inès"));
            if (accept)
                dlg->_save();
            else
                dlg->reject();
        });
        w._open_settings();
        QVERIFY(seen);
        if (accept) {
            // The new theme and delay act at once, and the settings file holds them.
            QCOMPARE(COLORS[u"bg"], QStringLiteral("#1E1E2E"));
            QCOMPARE(qApp->styleSheet(), STYLESHEET);
            QCOMPARE(w.player->skip_ms(), 5000);
            AppSettings back;
            QCOMPARE(QString::fromStdString(
                         back.get(QStringLiteral("general.author")).get<std::string>()),
                     QStringLiteral("Inès"));
        } else {
            // Cancelling leaves the colours and the delay as they were and does not even create
            // the settings file.
            QCOMPARE(COLORS[u"bg"], QStringLiteral("#F6F8FC"));
            QCOMPARE(w.player->skip_ms(), 3000);
            QVERIFY(!QFile::exists(AppSettings::CONFIG_PATH));
        }
        set_theme(QStringLiteral("light"));
    }

    void failed_settings_writes_are_told_once()
    {
        MainWindow w;
        // A file where the settings folder should be: every write fails.
        QVERIFY(!QFile::exists(AppSettings::CONFIG_PATH));
        // Building the window wrote nothing, so the folder does not exist yet and its path is free
        // for a plain file. With that in place neither the folder nor the settings file in it can
        // be made.
        QFile blocker(QFileInfo(AppSettings::CONFIG_PATH).absolutePath());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        int boxes = 0;
        QString text;
        auto *watcher = new QTimer(&w);
        // A message box waits for an answer, so a timer looks for it every 20 ms, counts it and
        // accepts it. Each box is closed when counted, so a second one would raise the count to 2.
        connect(watcher, &QTimer::timeout, &w, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++boxes;
                text = box->text();
                box->accept();
            }
        });
        watcher->start(20);
        // Eight changes in a row, "x0" to "x7", each of which fails to reach the disk; one box
        // must stand for them all.
        for (int i = 0; i < 8; ++i)
            w._settings.set(QStringLiteral("general.author"), "x" + std::to_string(i));
        QTRY_COMPARE(boxes, 1);
        // About ten more ticks of the watcher, time enough for a second box to be seen.
        QTest::qWait(200);
        QCOMPARE(boxes, 1);
        // The text goes on after the line break, so only its fixed beginning is compared.
        QVERIFY(text.startsWith(QStringLiteral("Enregistrement des paramètres impossible :\n")));
        // The program keeps the values in memory.
        QCOMPARE(QString::fromStdString(
                     w._settings.get(QStringLiteral("general.author")).get<std::string>()),
                 QStringLiteral("x7"));
        watcher->stop();
        QFile::remove(QFileInfo(AppSettings::CONFIG_PATH).absolutePath());
    }
};

QTEST_MAIN(TestMainWindowFrame)
#include "test_main_window_frame.moc"
