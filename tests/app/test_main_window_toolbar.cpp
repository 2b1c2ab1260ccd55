/*
 * Builds a real MainWindow in each test and checks its toolbar: the items and their order, the
 * emoji code points, fonts and styles, the pedal status label and the volume slider. The tests
 * read the window's own members and drive it through clicks, setValue() or its internal methods,
 * then compare what the widgets report. Entries of _toolbar_buttons are picked by index, and
 * items() is the test that ties those indexes to the order on the bar. The palette COLORS and the
 * application stylesheet are shared by the windows of the process, so expected styles are built
 * from COLORS after a theme switch, not before.
 */
#include "dictation_table.h"
#include "elided_label.h"
#include "folder_tree.h"
#include "main_window.h"
#include "palette.h"
#include "pedal_profiles.h"
#include "player_panel.h"
#include "stylesheet.h"
#include "wav_fixture.h"
#include "window_test_home.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// One expected toolbar entry. The kind decides which of the other fields items() compares: a
// separator uses none of them, the label only its text, the slider its tip and size.
struct Item
{
    QString kind; // "button", "separator", "slider", "spacer", "label"
    QString text;
    QString tip;
    QSize size;
    bool accent = false;
};

// Searches the window's children recursively and gives null when there is no toolbar, which
// toolbar_frame() checks for.
QToolBar *toolbar_of(MainWindow &w)
{
    return w.findChild<QToolBar *>();
}

} // namespace

class TestMainWindowToolbar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failure here ends the run before init() gets to remove a settings file.
    void initTestCase() { QVERIFY(window_test_home_is_private()); }
    // Qt Test calls this before each test function and each data row, so a window starts without
    // settings left by the one before.
    void init() { remove_settings_file(); }

    void toolbar_frame()
    {
        MainWindow w;
        QToolBar *bar = toolbar_of(w);
        QVERIFY(bar);
        QCOMPARE(bar->windowTitle(), QStringLiteral("Contrôles"));
        QVERIFY(!bar->isMovable());
        QCOMPARE(w.toolBarArea(bar), Qt::TopToolBarArea);
    }

    // The 21 items in order, with their texts, tooltips, sizes and styles.
    void items()
    {
        // Rows are matched by position with the toolbar's actions, separators and spacer included,
        // so a new toolbar item needs its row at the same place here.
        const QList<Item> expected = {
            {"button", "📂", "Ouvrir un dossier  Ctrl+O", {36, 36}},
            {"button", "➕", "Ajouter des fichiers  Ctrl+Shift+O", {36, 36}},
            {"button", "💾", "Enregistrer  Ctrl+S", {36, 36}},
            {"separator", {}, {}, {}},
            {"button", "⏮️", "Début  Home", {36, 36}},
            {"button", "⏪️", "Reculer  ←", {36, 36}},
            // The accent look comes with a file to play.
            {"button", "▶️", "Lecture / Pause  Espace", {40, 40}, false},
            {"button", "⏩️", "Avancer  →", {36, 36}},
            {"button", "⏭️", "Fin  End", {36, 36}},
            {"button", "⏹️", "Stop  S", {36, 36}},
            {"separator", {}, {}, {}},
            {"button", "⏫", "Fichier précédent  Ctrl+↑", {36, 36}},
            {"button", "⏬", "Fichier suivant   Ctrl+↓", {36, 36}},
            {"separator", {}, {}, {}},
            {"button", "🔇", "Muet  M", {36, 36}},
            {"slider", {}, "Volume  +  /  −", {80, 20}},
            {"separator", {}, {}, {}},
            {"button", "⚙️", "Paramètres  Ctrl+,", {36, 36}},
            {"button", "❓", "À propos", {36, 36}},
            {"spacer", {}, {}, {}},
            {"label", "🦶 Pédalier: —", {}, {}},
        };
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QToolBar *bar = toolbar_of(w);
        const QList<QAction *> actions = bar->actions();
        // A mismatch returns at once, which keeps the indexing of actions in the loop below within
        // range.
        QCOMPARE(actions.size(), expected.size());
        const QString normal = toolbar_button_style(COLORS, false);
        const QString accent = toolbar_button_style(COLORS, true);
        // Collects the buttons in the order they stand on the bar, for the comparison with
        // _toolbar_buttons after the loop.
        QList<QPair<QPushButton *, bool>> buttons;
        for (int i = 0; i < expected.size(); ++i) {
            const Item &e = expected[i];
            QWidget *widget = bar->widgetForAction(actions[i]);
            // The position counted from 1, for the failure message: i = 6, the play button, is
            // reported as "7".
            const QByteArray where = QByteArray::number(i + 1);
            if (e.kind == QLatin1String("separator")) {
                QVERIFY2(actions[i]->isSeparator(), where);
                continue;
            }
            QVERIFY2(widget, where);
            if (e.kind == QLatin1String("button")) {
                auto *button = qobject_cast<QPushButton *>(widget);
                QVERIFY2(button, where);
                QCOMPARE(button->text(), e.text);
                QCOMPARE(button->toolTip(), e.tip);
                QCOMPARE(button->size(), e.size);
                // Minimum and maximum both equal the size, so the layout can neither stretch nor
                // squeeze the button.
                QCOMPARE(button->minimumSize(), e.size);
                QCOMPARE(button->maximumSize(), e.size);
                QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
                QCOMPARE(button->styleSheet(), e.accent ? accent : normal);
                buttons.append({button, e.accent});
            } else if (e.kind == QLatin1String("slider")) {
                QCOMPARE(widget, w._tb_vol);
                QCOMPARE(w._tb_vol->orientation(), Qt::Horizontal);
                QCOMPARE(w._tb_vol->minimum(), 0);
                QCOMPARE(w._tb_vol->maximum(), 100);
                QCOMPARE(w._tb_vol->value(), 100);
                QCOMPARE(w._tb_vol->size(), e.size);
                QCOMPARE(w._tb_vol->toolTip(), e.tip);
            } else if (e.kind == QLatin1String("spacer")) {
                QCOMPARE(widget->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
                QCOMPARE(widget->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
            } else {
                QCOMPARE(widget, w._tb_pedal_lbl);
                QCOMPARE(w._tb_pedal_lbl->text(), e.text);
            }
        }
        // Holds buttons only, so its indexes run behind the positions on the bar: play is item 7
        // but entry 5, mute is item 15 but entry 11. The other tests rely on these indexes.
        QCOMPARE(w._toolbar_buttons, buttons);
        // The label sits at the right end of the toolbar.
        QVERIFY(w._tb_pedal_lbl->geometry().right() > bar->width() - 40);
    }

    // Spells the texts out by code point, because an emoji with or without the variation selector
    // U+FE0F can look the same in an editor.
    void code_points()
    {
        MainWindow w;
        const auto &b = w._toolbar_buttons;
        QCOMPARE(b[5].first->text(), QString::fromUcs4(U"\u25B6\uFE0F", 2));
        QVERIFY(!b[5].second);
        QCOMPARE(b[9].first->text(), QString::fromUcs4(U"\u23EB", 1));
        QCOMPARE(b[12].first->text(), QString::fromUcs4(U"\u2699\uFE0F", 2));
        // The tooltip ends in the minus sign U+2212, not in the keyboard hyphen.
        QCOMPARE(w._tb_vol->toolTip().right(1), QString(QChar(0x2212)));
        // The length counts code points, not QChars: the text has 13 of them, but 14 QChars, as
        // the foot emoji takes a surrogate pair.
        QCOMPARE(w._tb_pedal_lbl->text(),
                 QString::fromUcs4(U"\U0001F9B6 P\u00E9dalier: \u2014", 13));
    }

    // The emoji font reaches the buttons even under the application stylesheet, whose first
    // rule names a text font for every widget.
    // The play button shows ⏸️ while playing and ▶️ otherwise, and has the accent look only
    // while a file is loaded.
    void play_button_follows_playback()
    {
        QTemporaryDir dir;
        QVERIFY(write_wav(dir.filePath(QStringLiteral("a.wav")), 3.0));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QPushButton *play = w._toolbar_buttons[5].first;
        QCOMPARE(play->styleSheet(), toolbar_button_style(COLORS, false));
        w._load_folder(dir.path());
        w._next_file();
        // Guards the style check that follows: the accent look is expected only if a file has
        // really been loaded.
        QVERIFY(!w.player->loaded_path().isEmpty());
        QCOMPARE(play->styleSheet(), toolbar_button_style(COLORS, true));
        QCOMPARE(play->text(), QStringLiteral("▶️"));
        play->click();
        // The state is waited for while events run, but the text is then compared without waiting,
        // so the button must already be up to date once the player reports the new state.
        QTRY_COMPARE(w.player->state(), PlaybackState::Playing);
        QCOMPARE(play->text(), QStringLiteral("⏸️"));
        play->click();
        QTRY_COMPARE(w.player->state(), PlaybackState::Paused);
        QCOMPARE(play->text(), QStringLiteral("▶️"));
        // A theme switch keeps the look the state gives.
        w._settings.set(QStringLiteral("general.theme"), "dark");
        // Storing the theme is not enough; this call restyles the widgets and changes COLORS, from
        // which the next line builds the expected dark style.
        w._apply_theme();
        QCOMPARE(play->styleSheet(), toolbar_button_style(COLORS, true));
        w._settings.set(QStringLiteral("general.theme"), "light");
        w._apply_theme();
    }

    // The window is shown first because Qt resolves stylesheet fonts when a widget is polished, at
    // the latest on showing. A font sized in pixels reports a point size of -1, so 16 also proves
    // that the button's own size won.
    void fonts()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (const auto &[button, accent] : w._toolbar_buttons) {
            QCOMPARE(button->font().families().value(0), QStringLiteral("Noto Color Emoji"));
            QCOMPARE(button->font().families().size(), 6);
            QCOMPARE(button->font().pointSize(), 16);
        }
    }

    // The label's font is the one of its own style, whatever the application stylesheet says
    // for every widget, and it stays so across status changes and theme switches.
    void pedal_label_font()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Makes sure there is a competing rule to win against; without it the checks below would
        // prove little.
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("font-size: 13px")));
        // Reads the label afresh at each call. A failed comparison leaves only the lambda, but the
        // test still counts as failed.
        const auto check = [&] {
            QCOMPARE(w._tb_pedal_lbl->font().families().value(0), QStringLiteral("DejaVu Sans"));
            QVERIFY(
                w._tb_pedal_lbl->font().families().contains(QStringLiteral("Noto Color Emoji")));
            QCOMPARE(w._tb_pedal_lbl->font().pointSize(), 11);
        };
        check();
        w._on_pedal_status(QStringLiteral("Pédalier déconnecté (x)"));
        check();
        w._settings.set(QStringLiteral("general.theme"), "dark");
        w._apply_theme();
        check();
    }

    // A long reason is drawn elided, the whole text in the tooltip; the label never leaves the
    // toolbar for its overflow menu, and a short text shows whole again.
    void long_pedal_status_stays_in_the_toolbar_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("smallest window") << 1100;
        QTest::newRow("default window") << 1280;
    }

    void long_pedal_status_stays_in_the_toolbar()
    {
        QFETCH(int, width);
        MainWindow w;
        w.resize(width, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QToolBar *bar = toolbar_of(w);
        // The cast gives access to shown_text(), the text as drawn, while text() keeps the whole.
        auto *label = qobject_cast<ElidedLabel *>(w._tb_pedal_lbl);
        QVERIFY(label);
        // Qt's internal object name for the button that opens the overflow menu. It may be null,
        // which the lambda below accepts as no overflow.
        auto *overflow = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
        const auto in_the_toolbar = [&] {
            // Layout changes are queued as events; delivering them first keeps the geometry read
            // below from being the old one.
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return label->isVisible() && bar->rect().contains(label->geometry()) &&
                   !(overflow && overflow->isVisible());
        };
        QVERIFY(in_the_toolbar());

        // With the 120 added letters the reason is 190 characters long, far more than the label
        // can show.
        const QString reason = QStringLiteral("Failed to open a device with path "
                                              "'/dev/hidraw0': Input/output error, %1")
                                   .arg(QString(120, QLatin1Char('x')));
        const QString long_text = QStringLiteral("🦶 Pédalier déconnecté (%1)").arg(reason);
        w._on_pedal_status(QStringLiteral("Pédalier déconnecté (%1)").arg(reason));
        QTRY_VERIFY(in_the_toolbar());
        QCOMPARE(label->text(), long_text);
        QCOMPARE(label->toolTip(), long_text);
        QVERIFY(label->width() <= PEDAL_LABEL_MAX_WIDTH);
        QVERIFY2(label->shown_text().endsWith(QChar(0x2026)), qPrintable(label->shown_text()));
        // Measures the elided text itself: it has to fit the label's inner width, not merely be
        // clipped by it.
        QVERIFY(label->fontMetrics().horizontalAdvance(label->shown_text()) <=
                label->contentsRect().width());

        w._on_pedal_status(PEDAL_STATUS_CONNECTED);
        QTRY_VERIFY(in_the_toolbar());
        QCOMPARE(label->shown_text(), QStringLiteral("🦶 Pédalier connecté"));
        QCOMPARE(label->toolTip(), QStringLiteral("🦶 Pédalier connecté"));
        // Once the text is short again, the label must end within 40 pixels of the bar's right
        // edge: beyond 1060 on a bar 1100 wide.
        QVERIFY(label->geometry().right() > bar->width() - 40);
    }

    // Before a status arrives the label wears the dim colour, neither success nor warning.
    void pedal_label_style_at_start()
    {
        MainWindow w;
        QCOMPARE(w._tb_pedal_lbl->styleSheet(), pedal_label_style(COLORS[u"text_dim"]));
    }

    void volume_mirror_toolbar_to_panel()
    {
        MainWindow w;
        QSlider *panel = w.player->_vol_slider;
        // The spies are attached after construction, so values set while the window is built are
        // not counted.
        QSignalSpy panel_changes(panel, &QSlider::valueChanged);
        QSignalSpy toolbar_changes(w._tb_vol, &QSlider::valueChanged);
        QSignalSpy volume_changes(w.player->engine(), &PlaybackEngine::volume_changed);
        w._tb_vol->setValue(40);
        QCOMPARE(panel->value(), 40);
        QCOMPARE(w._tb_vol->value(), 40);
        // The slider runs from 0 to 100 and the engine from 0 to 1, so 40 becomes 0.4; the
        // tolerance allows for floating-point rounding.
        QVERIFY(qAbs(w.player->engine()->volume() - 0.4) < 1e-4);
        QCOMPARE(panel_changes.count(), 0); // moved with its signals blocked
        QCOMPARE(toolbar_changes.count(), 1);
        // A single change shows that the mirrored slider does not set the volume a second time.
        QCOMPARE(volume_changes.count(), 1);
    }

    void volume_mirror_panel_to_toolbar()
    {
        MainWindow w;
        QSlider *panel = w.player->_vol_slider;
        QSignalSpy panel_changes(panel, &QSlider::valueChanged);
        QSignalSpy toolbar_changes(w._tb_vol, &QSlider::valueChanged);
        QSignalSpy volume_changes(w.player->engine(), &PlaybackEngine::volume_changed);
        panel->setValue(25);
        QCOMPARE(w._tb_vol->value(), 25);
        QCOMPARE(panel->value(), 25);
        QVERIFY(qAbs(w.player->engine()->volume() - 0.25) < 1e-4);
        QCOMPARE(panel_changes.count(), 1);
        // Unlike the other direction, the mirrored slider does emit its signal here, yet the
        // engine must still report one change, so nothing echoes back.
        QCOMPARE(toolbar_changes.count(), 1);
        QCOMPARE(volume_changes.count(), 1);
    }

    void buttons_reach_their_operations()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto &b = w._toolbar_buttons;
        // Read before the click, so the check holds whether the player starts muted or not.
        const bool muted = w.player->muted();
        QTest::mouseClick(b[11].first, Qt::LeftButton); // 🔇
        QCOMPARE(w.player->muted(), !muted);
    }
};

// Supplies main() with an application object; the .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestMainWindowToolbar)
#include "test_main_window_toolbar.moc"
