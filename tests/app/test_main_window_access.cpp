/*
 * Drives a real main window and checks what assistive technology reads from it and what can be
 * done with the keyboard alone. Names, values and descriptions are read through spoken(), which
 * asks Qt's accessibility layer, so the tests see the text as reported and not the widget's own
 * properties. The keyboard tests call show_active() first, because focus needs an active window,
 * and then send keys to the focused widget or the open popup. Recordings are files written to a
 * temporary folder, loaded into the window and picked by table row. The settings file is removed
 * before each test, so one test's settings do not reach the next.
 */
#include "accessible_widgets.h"
#include "dictation_table.h"
#include "folder_tree.h"
#include "main_window.h"
#include "playback_engine.h"
#include "player_panel.h"
#include "settings_dialog.h"
#include "wav_fixture.h"
#include "waveform_widget.h"
#include "window_records.h"
#include "window_test_home.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

namespace {

// Gives an empty string both when Qt has no interface for the object and when the text itself is
// empty. The interface belongs to Qt's cache and must not be deleted here.
QString spoken(QObject *object, QAccessible::Text what = QAccessible::Name)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(what) : QString();
}

bool has_letter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// TabFocus is one bit of the policy and is also part of StrongFocus and WheelFocus, so the mask
// finds those too and leaves out widgets that take focus by click alone. isVisibleTo() drops what
// is hidden inside the window. The enabled state is not looked at, so a disabled control would be
// listed as well.
QList<QWidget *> focusable(QWidget &w)
{
    QList<QWidget *> out;
    for (QWidget *widget : w.findChildren<QWidget *>())
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(&w))
            out << widget;
    return out;
}

// Waits for exposure and then for activation, since both happen asynchronously. Until the window
// is active, setFocus() does not make hasFocus() true and the keyboard tests would fail for the
// wrong reason.
void show_active(MainWindow &w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

} // namespace

// The window as a screen reader and a keyboard-only user meet it.
class TestMainWindowAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failure here makes Qt Test skip the test functions, so init() does not get to remove a
    // settings file from a home that is not private.
    void initTestCase() { QVERIFY(window_test_home_is_private()); }
    // Qt Test calls this before every test function and again before each data row, so the second
    // row of a data-driven test also starts without a settings file.
    void init() { remove_settings_file(); }

    void every_focusable_control_has_a_name_with_a_letter()
    {
        MainWindow w;
        show_active(w);
        const QList<QWidget *> controls = focusable(w);
        // Without a lower bound the loop below would pass on an empty list, for example if the
        // window had not been laid out.
        QVERIFY(controls.size() >= 20);
        for (QWidget *widget : controls)
            QVERIFY2(has_letter(spoken(widget)),
                     qPrintable(widget->objectName() + QStringLiteral(": ") + spoken(widget)));
        QCOMPARE(spoken(w.table), QStringLiteral("Dictées"));
        QCOMPARE(spoken(w.folder_tree), QStringLiteral("Arbre de dictées"));
        QCOMPARE(spoken(w.player->findChild<QComboBox *>(QStringLiteral("speed_box"))),
                 QStringLiteral("Vitesse de lecture"));
        // A combo box has both texts: the name says what it sets, the value which entry is chosen.
        QCOMPARE(spoken(w.player->findChild<QComboBox *>(QStringLiteral("speed_box")),
                        QAccessible::Value),
                 QStringLiteral("1.0×"));
        QCOMPARE(spoken(w.player->waveform_view()), QStringLiteral("Forme d'onde"));
        // The tooltip stays the description; the visible symbol is unchanged.
        auto *end = w.player->findChild<QPushButton *>(QStringLiteral("btn_end"));
        QCOMPARE(spoken(end), QStringLiteral("Fin"));
        QCOMPARE(spoken(end, QAccessible::Description), QStringLiteral("Fin"));
        QCOMPARE(end->text(), QStringLiteral("\u23ED"));
        QStringList toolbar;
        // Each entry pairs a button with its accent flag. std::as_const keeps the loop from
        // detaching the shared Qt container.
        for (const auto &[button, accent] : std::as_const(w._toolbar_buttons))
            toolbar << spoken(button);
        // Ties the first entry to the open-folder button. The Tab test also starts its round from
        // this entry, so the order of the list matters.
        QCOMPARE(toolbar.first(), QStringLiteral("Ouvrir un dossier"));
        QVERIFY(toolbar.contains(QStringLiteral("Paramètres")));
        // The shortcut belongs to the description; the name stays short, without it.
        QCOMPARE(spoken(w._toolbar_buttons.first().first, QAccessible::Description),
                 QStringLiteral("Ouvrir un dossier  Ctrl+O"));
    }

    // Two buttons show the same state, one in the panel and one in the toolbar, and their names
    // must follow the player: "Lecture" while a press would play, "Pause" while it would pause.
    // The recording lasts 5 seconds so that it is still playing when the names are read.
    void the_play_buttons_say_what_a_press_does()
    {
        QTemporaryDir dir;
        QVERIFY(write_wav(dir.filePath(QStringLiteral("a.wav")), 5));
        MainWindow w;
        w._load_folder(dir.path());
        w.table->selectRow(0);
        auto *play = w.player->findChild<QPushButton *>(QStringLiteral("accent"));
        QPushButton *toolbar_play = nullptr;
        // The toolbar's play button is recognised by its accent flag and not by its name, because
        // the name is what this test checks and it changes with the state.
        for (const auto &[button, accent] : std::as_const(w._toolbar_buttons))
            if (accent)
                toolbar_play = button;
        QVERIFY(toolbar_play);
        QCOMPARE(spoken(play), QStringLiteral("Lecture"));
        QCOMPARE(spoken(toolbar_play), QStringLiteral("Lecture"));
        w.player->play();
        // The state is waited for, but the names after it are compared at once: both buttons must
        // already be renamed when the player reports Playing.
        QTRY_COMPARE(w.player->state(), PlaybackState::Playing);
        QCOMPARE(spoken(play), QStringLiteral("Pause"));
        QCOMPARE(spoken(toolbar_play), QStringLiteral("Pause"));
        w.player->pause();
        QTRY_COMPARE(spoken(play), QStringLiteral("Lecture"));
    }

    // Times are cut to whole seconds, not rounded: the file of 3.7 seconds reads "00:03" and a
    // seek to 2500 ms reads "00:02".
    void sliders_speak_a_time_and_a_percentage()
    {
        // Declared before the window, so it is destroyed after it and the folder is still there
        // while the window shuts down. The other tests with a folder keep the same order.
        QTemporaryDir dir;
        QVERIFY(write_wav(dir.filePath(QStringLiteral("a.wav")), 3.7));
        MainWindow w;
        w._load_folder(dir.path());
        w.table->selectRow(0);
        auto *seek = w.player->findChild<QSlider *>(QStringLiteral("seek_slider"));
        // The length becomes known some time after the file is picked. A seek sent earlier would
        // have no range to act on.
        QTRY_VERIFY(w.player->duration_ms() > 0);
        QCOMPARE(spoken(seek), QStringLiteral("Position de lecture"));
        QTRY_COMPARE(spoken(seek, QAccessible::Value), QStringLiteral("00:00 sur 00:03"));
        w.player->seek_to(2500);
        QTRY_COMPARE(spoken(seek, QAccessible::Value), QStringLiteral("00:02 sur 00:03"));
        QCOMPARE(spoken(seek, QAccessible::Description), QStringLiteral("00:02 sur 00:03"));
        // A screen reader setting the value seeks.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(seek);
        QVERIFY(iface && iface->valueInterface());
        // Goes through the accessibility interface and not the slider's own setter. The value 1000
        // must come back as 1000 ms, so the slider's scale is milliseconds.
        iface->valueInterface()->setCurrentValue(1000);
        QTRY_COMPARE(w.player->position_ms(), 1000);

        // Moving the panel's slider must also move the toolbar's, which is why both are read. The
        // expected text has a no-break space before the percent sign; a plain space would not
        // match.
        w.player->_vol_slider->setValue(40);
        QCOMPARE(spoken(w.player->_vol_slider, QAccessible::Value), QStringLiteral("40\u00A0%"));
        QCOMPARE(spoken(w._tb_vol, QAccessible::Value), QStringLiteral("40\u00A0%"));
        QCOMPARE(spoken(w._tb_vol), QStringLiteral("Volume"));
    }

    // The waveform draws its message, so a screen reader can get at it only through the
    // description. That starts as the placeholder text and must become the error once the file has
    // failed to load.
    void the_message_of_a_broken_file_is_its_description()
    {
        QTemporaryDir dir;
        QFile broken(dir.filePath(QStringLiteral("broken.wav")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The name ends in .wav, so the file is listed, but 4096 letters x hold no audio header
        // and decoding fails. Closing it before the load makes sure the bytes are on disk.
        broken.write(QByteArray(4096, 'x'));
        broken.close();
        MainWindow w;
        WaveformWidget *view = w.player->waveform_view();
        QCOMPARE(spoken(view, QAccessible::Description), WaveformWidget::empty_text());
        w._load_folder(dir.path());
        w.table->selectRow(0);
        const QString message = QStringLiteral(
            "Lecture impossible : « broken.wav » n'est pas un fichier audio lisible.");
        QTRY_COMPARE(spoken(view, QAccessible::Description), message);
    }

    void status_bar_messages_are_its_description()
    {
        QTemporaryDir dir;
        QVERIFY(write_wav(dir.filePath(QStringLiteral("a.wav")), 0.3));
        MainWindow w;
        w._load_folder(dir.path());
        QVERIFY(w._save_db());
        // A save can go on beside the window, and the message is expected when it has finished.
        QTRY_VERIFY(!w._db_saving());
        QCOMPARE(spoken(w.status_bar), QStringLiteral("Barre d'état"));
        QCOMPARE(spoken(w.status_bar, QAccessible::Description),
                 QStringLiteral("✅  Liste sauvegardée."));
        w.status_bar->clearMessage();
        // Clearing must empty the description too, or a reader would go on announcing a message
        // that is no longer shown.
        QCOMPARE(spoken(w.status_bar, QAccessible::Description), QString());

        // The pedal's state is a label whose name is its text.
        w._on_pedal_status(QStringLiteral("Pédalier connecté"));
        auto *panel_pedal = w.player->findChild<QLabel *>(QStringLiteral("pedal_lbl"));
        QVERIFY(panel_pedal);
        QCOMPARE(spoken(panel_pedal), QStringLiteral("🦶 Pédalier: Pédalier connecté"));
        QVERIFY(spoken(w._lbl_pedal).contains(QStringLiteral("Pédalier connecté")));
    }

    // First checks that Tab leaves the table instead of stepping through its cells, and that
    // Shift+Tab comes back. Then it walks the whole window once and compares the stops with the
    // list from focusable().
    void tab_leaves_the_table_and_visits_every_control_in_order()
    {
        QTemporaryDir dir;
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            QVERIFY(write_wav(dir.filePath(QString::fromLatin1(name)), 0.3));
        MainWindow w;
        show_active(w);
        w._load_folder(dir.path());
        w.table->setFocus();
        QTRY_VERIFY(w.table->hasFocus());
        QTest::keyClick(w.table, Qt::Key_Tab);
        QVERIFY(!w.table->hasFocus());
        // Sent to whichever widget now has the focus, since the way back must start from where Tab
        // led.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(w.table->hasFocus());

        // One Tab round from the first toolbar button: toolbar, tree, table, panel.
        QWidget *first = w._toolbar_buttons.first().first;
        first->setFocus();
        QTRY_VERIFY(first->hasFocus());
        QList<QWidget *> visited{first};
        // The round ends when the focus returns to the first button. The limit of 60 ends the loop
        // if the focus is caught somewhere, and the checks below then report what was not reached.
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == first)
                break;
            visited << QApplication::focusWidget();
        }
        const QList<QWidget *> controls = focusable(w);
        for (QWidget *widget : controls)
            QVERIFY2(visited.contains(widget), qPrintable(widget->objectName()));
        // Gives -1 for a widget that was not visited, which would pass as "before" another. The
        // loop above therefore has to come first, as it proves that the listed controls were
        // reached.
        auto at = [&](QWidget *widget) { return visited.indexOf(widget); };
        auto *seek = w.player->findChild<QWidget *>(QStringLiteral("seek_slider"));
        auto *speed = w.player->findChild<QWidget *>(QStringLiteral("speed_box"));
        QVERIFY(at(w._toolbar_buttons.last().first) < at(w.folder_tree));
        QVERIFY(at(w.folder_tree) < at(w.table));
        QVERIFY(at(w.table) < at(seek));
        QVERIFY(at(seek) < at(w.player->_vol_slider));
        QVERIFY(at(w.player->_vol_slider) < at(speed));
    }

    // Space and the arrows also work as player keys in the window, so a focused button or slider
    // has to get them first. The test ends with the table focused, where Space must reach the
    // player again.
    void a_focused_control_keeps_its_keys()
    {
        QTemporaryDir dir;
        QVERIFY(write_wav(dir.filePath(QStringLiteral("a.wav")), 8));
        MainWindow w;
        show_active(w);
        w._load_folder(dir.path());
        w.table->selectRow(0);
        QTRY_VERIFY(w.player->duration_ms() > 0);

        // Space and Return press the focused button, and nothing plays.
        QPushButton *mute = nullptr;
        // Found by its spoken name, so the button must be called "Muet" while the sound is on.
        for (const auto &[button, accent] : std::as_const(w._toolbar_buttons))
            if (spoken(button) == QStringLiteral("Muet"))
                mute = button;
        QVERIFY(mute);
        mute->setFocus();
        QTRY_VERIFY(mute->hasFocus());
        QTest::keyClick(mute, Qt::Key_Space);
        QTRY_VERIFY(w.player->muted());
        QTest::keyClick(mute, Qt::Key_Return);
        QTRY_VERIFY(!w.player->muted());
        // Playback starts asynchronously; the pause gives a wrongly started one time to show
        // before the state is read.
        QTest::qWait(200);
        QVERIFY(w.player->state() != PlaybackState::Playing);

        // The arrows move the focused volume slider and skip nothing.
        w.player->_vol_slider->setFocus();
        QTRY_VERIFY(w.player->_vol_slider->hasFocus());
        QTest::keyClick(w.player->_vol_slider, Qt::Key_Left);
        // No volume was set in this test, so 99 is one step below the level the window starts
        // with.
        QCOMPARE(w.player->volume(), 99);
        QCOMPARE(w.player->position_ms(), 0);

        // On the position slider they seek by the skip distance.
        auto *seek = w.player->findChild<QSlider *>(QStringLiteral("seek_slider"));
        seek->setFocus();
        QTRY_VERIFY(seek->hasFocus());
        QTest::keyClick(seek, Qt::Key_Right);
        // The position was 0, so one key press must land exactly on the skip distance. The file
        // lasts 8 seconds to leave room for it. The cast is needed because QCOMPARE wants both
        // sides of the same type.
        QTRY_COMPARE(w.player->position_ms(), qint64(w.player->skip_ms()));

        // Elsewhere, Space still plays.
        w.table->setFocus();
        QTRY_VERIFY(w.table->hasFocus());
        QTest::keyClick(w.table, Qt::Key_Space);
        QTRY_COMPARE(w.player->state(), PlaybackState::Playing);
        w.player->stop_playback();
    }

    // The titles contain no "&", as the text comparison shows, so the letters cannot come from
    // Qt's usual mnemonic marks in the title.
    void alt_and_a_letter_open_each_menu()
    {
        MainWindow w;
        show_active(w);
        const QList<QPair<Qt::Key, QString>> cases = {{Qt::Key_F, QStringLiteral("Fichier")},
                                                      {Qt::Key_L, QStringLiteral("Lecture")},
                                                      {Qt::Key_P, QStringLiteral("Périphérique")},
                                                      {Qt::Key_O, QStringLiteral("Outils")},
                                                      {Qt::Key_A, QStringLiteral("Aide")}};
        for (const auto &[key, title] : cases) {
            QTest::keyClick(&w, key, Qt::AltModifier);
            QAction *active = w.menuBar()->activeAction();
            QVERIFY2(active && active->text() == title, qPrintable(title));
            QTRY_VERIFY(active->menu()->isVisible());
            // An open popup takes the keyboard, so each menu must be gone before the next Alt key
            // is sent to the window.
            active->menu()->close();
            QTRY_VERIFY(!active->menu()->isVisible());
        }
        // The titles keep their text.
        QCOMPARE(w.menuBar()->actions().first()->text(), QStringLiteral("Fichier"));
    }

    void shift_f10_opens_the_menu_of_the_current_row_and_the_focus_stays_on_it()
    {
        QTemporaryDir dir;
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            QVERIFY(write_wav(dir.filePath(QString::fromLatin1(name)), 0.3));
        MainWindow w;
        show_active(w);
        w._load_folder(dir.path());
        w.table->selectRow(1);
        const DictationFilePtr b = w.table->record_at(1);
        w.table->setFocus();
        QTRY_VERIFY(w.table->hasFocus());
        // Down to "Changer le statut", Right into it, down to "Terminé", Return.
        bool opened = false;
        // The menu runs its own event loop inside the key click below, which does not return until
        // the menu closes. The keys that work the menu must therefore be scheduled beforehand.
        QTimer::singleShot(100, [&] {
            QWidget *menu = QApplication::activePopupWidget();
            opened = menu != nullptr;
            if (!menu)
                return;
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Right);
            // A second delay lets the submenu open and become the active popup, which is then
            // looked up afresh. If none opened, nothing is chosen and the status check below
            // fails.
            QTimer::singleShot(100, [] {
                QWidget *sub = QApplication::activePopupWidget();
                if (!sub)
                    return;
                for (int i = 0; i < 3; ++i)
                    QTest::keyClick(sub, Qt::Key_Down);
                QTest::keyClick(sub, Qt::Key_Return);
            });
        });
        QTest::keyClick(w.table, Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(opened);
        QCOMPARE(b->status, DictationStatus::DONE);
        QTRY_VERIFY(w.table->hasFocus());
        // Compares the record and not the row number, so it also holds if the new status moved the
        // row.
        QCOMPARE(w.table->record_at(w.table->currentRow()), b);

        // The Menu key does the same.
        bool again = false;
        // Escape is what lets sendEvent() below return, since the menu blocks there as well.
        QTimer::singleShot(100, [&] {
            QWidget *menu = QApplication::activePopupWidget();
            again = menu != nullptr;
            if (menu)
                QTest::keyClick(menu, Qt::Key_Escape);
        });
        QContextMenuEvent key_menu(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
        QApplication::sendEvent(w.table, &key_menu);
        QVERIFY(again);
    }

    // Runs once per row of the _data function. Selecting the first row and pressing Down twice
    // picks a, b and c in turn, so each of the three has been picked when the statuses are read.
    void browsing_changes_no_status_with_marks_on_play()
    {
        QFETCH(bool, on_play);
        QTemporaryDir dir;
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            QVERIFY(write_wav(dir.filePath(QString::fromLatin1(name)), 3));
        MainWindow w;
        // Set before the folder is loaded, so that it already applies to the first pick. The other
        // row leaves the key unset and so tests the default.
        if (on_play)
            w._settings.set(QStringLiteral("general.mark_on_play"), true);
        show_active(w);
        w._load_folder(dir.path());
        w.table->setFocus();
        QTRY_VERIFY(w.table->hasFocus());
        w.table->selectRow(0);
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(w.table, Qt::Key_Down);
        QCOMPARE(w.table->record_at(w.table->currentRow())->filename(), QStringLiteral("c.wav"));
        QVERIFY(w.player->loaded_path().endsWith(QStringLiteral("c.wav")));
        const DictationStatus passed =
            on_play ? DictationStatus::TODO : DictationStatus::IN_PROGRESS;
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            QCOMPARE(record_named(w, QString::fromLatin1(name))->status, passed);

        w.player->play();
        QTRY_COMPARE(record_named(w, QStringLiteral("c.wav"))->status,
                     DictationStatus::IN_PROGRESS);
        QCOMPARE(record_named(w, QStringLiteral("a.wav"))->status, passed);
        w.player->stop_playback();
    }
    // Qt Test finds this by the _data suffix. The column's name and type must match the QFETCH in
    // the test.
    void browsing_changes_no_status_with_marks_on_play_data()
    {
        QTest::addColumn<bool>("on_play");
        QTest::newRow("off: every pick marks") << false;
        QTest::newRow("on: only a play marks") << true;
    }

    // Saving the dialog untouched must not write the key, so a missing key means off. Each dialog
    // lives in its own block, so the second is built anew from the settings after the first has
    // saved.
    void the_setting_is_written_only_once_set()
    {
        MainWindow w;
        {
            SettingsDialog dialog(w._settings, &w);
            QVERIFY(!dialog._mark_on_play->isChecked());
            QCOMPARE(dialog._mark_on_play->text(),
                     QStringLiteral("Marquer « En cours » à la lecture seulement"));
            dialog._save();
        }
        QVERIFY(!read_settings_file()["general"].contains("mark_on_play"));
        {
            SettingsDialog dialog(w._settings, &w);
            dialog._mark_on_play->setChecked(true);
            dialog._save();
        }
        QCOMPARE(read_settings_file()["general"]["mark_on_play"], Json(true));
        // The window that was open all along must see the new value, without being created again.
        QVERIFY(w._marks_on_play());
    }
};

// The class is declared in a .cpp file, so its moc output has to be included here, after the
// class.
QTEST_MAIN(TestMainWindowAccess)
#include "test_main_window_access.moc"
