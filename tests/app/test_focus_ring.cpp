/*
 * Draws real windows into images and measures, pixel by pixel, whether the ring around a focused
 * control stands out from what surrounds it. Each test runs once per theme, shows a window, waits
 * until it is active and passes its controls one by one to check_ring. That helper moves the
 * focus, samples one point on the ring and one outside it, and demands a contrast of at least 3 to
 * 1. The wait comes first because a control in an inactive window doesn't get the focus.
 */
#include "dictation_table.h"
#include "folder_tree.h"
#include "main_window.h"
#include "palette.h"
#include "player_panel.h"
#include "settings_dialog.h"
#include "window_test_home.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <cmath>

namespace {

// Relative luminance as WCAG defines it: each channel is made linear before weighting. The weights
// add up to 1, so black gives 0 and white 1.
double luminance(const QColor &c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The order of the colours doesn't matter. Black on white gives 1.05 / 0.05 = 21, equal colours
// give 1, and the added 0.05 keeps the divisor above zero.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Edge
{
    QColor ring;    // the middle of the 2 px ring, at the middle of a side
    QColor outside; // what surrounds it, 2 px out
};

// Reads the control's left side, or its top when it touches the window's left edge.
Edge edge_of(QWidget *top, QWidget *control)
{
    const QImage shot = top->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    const QRect r(control->mapTo(top, QPoint(0, 0)), control->size());
    // Widget coordinates are logical pixels, while the image has device pixels: at a scale of 2, x
    // = 11 is read at 22.
    auto at = [&](int x, int y) { return shot.pixelColor(int(x * dpr), int(y * dpr)); };
    // A control at x = 10 is read at 11 for the ring and at 8 for the outside. Starting at 3 keeps
    // the outer point inside the image.
    if (r.left() >= 3)
        return {at(r.left() + 1, r.center().y()), at(r.left() - 2, r.center().y())};
    return {at(r.center().x(), r.top() + 1), at(r.center().x(), r.top() - 2)};
}

bool focus(QWidget *control)
{
    // Focus is given as the Tab key would give it, since a style may draw it differently after a
    // mouse click.
    control->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    return QTest::qWaitFor([&] { return control->hasFocus(); }, 2000);
}

void check_ring(QWidget *top, QWidget *control, const QString &kind)
{
    // A failing check returns from this helper only, so the caller's loop goes on to the next
    // control. The message below reads like "table: ring #000000 on #ffffff, 21.00:1".
    QVERIFY2(focus(control), qPrintable(kind));
    const Edge focused = edge_of(top, control);
    const double ratio = contrast(focused.ring, focused.outside);
    QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1: ring %2 on %3, %4:1")
                                          .arg(kind, focused.ring.name(), focused.outside.name())
                                          .arg(ratio, 0, 'f', 2)));
}

} // namespace

// The keyboard focus is seen on every kind of control, in both themes.
class TestFocusRing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Must hold before anything else runs, because init() deletes the settings file before every
    // test.
    void initTestCase() { QVERIFY(window_test_home_is_private()); }
    void init() { remove_settings_file(); }

    static void themes_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void window_controls_data() { themes_data(); }
    void window_controls()
    {
        QFETCH(QString, theme);
        MainWindow w;
        // The theme is applied before the window is shown, so the images already have its colours.
        w._settings.set(QStringLiteral("general.theme"), theme.toStdString());
        w._apply_theme();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        QPushButton *toolbar_plain = w._toolbar_buttons.first().first;
        const QList<QPair<QWidget *, QString>> controls = {
            {toolbar_plain, QStringLiteral("toolbar button")},
            {w._tb_play, QStringLiteral("toolbar play button")},
            {w._tb_vol, QStringLiteral("toolbar slider")},
            {w.player->findChild<QPushButton *>(QStringLiteral("btn_end")),
             QStringLiteral("panel button")},
            {w.player->findChild<QPushButton *>(QStringLiteral("accent")),
             QStringLiteral("panel play button")},
            {w.player->findChild<QSlider *>(QStringLiteral("seek_slider")),
             QStringLiteral("position slider")},
            {w.player->findChild<QComboBox *>(QStringLiteral("speed_box")),
             QStringLiteral("speed list")},
            {w.table, QStringLiteral("table")},
            {w.folder_tree, QStringLiteral("tree")},
        };
        for (const auto &[control, kind] : controls) {
            // A lookup by object name gives null when no such child exists. This check names the
            // control and ends the test before the pointer is used.
            QVERIFY2(control, qPrintable(kind));
            check_ring(&w, control, kind);
        }
    }

    void dialog_controls_data() { themes_data(); }
    void dialog_controls()
    {
        QFETCH(QString, theme);
        MainWindow w;
        w._settings.set(QStringLiteral("general.theme"), theme.toStdString());
        w._apply_theme();
        // Built after the theme has been applied, and with the main window as its parent, which
        // itself is never shown here.
        SettingsDialog dialog(w._settings, &w);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        const QList<QPair<QWidget *, QString>> controls = {
            {dialog._pedal_vid, QStringLiteral("line edit")},
            {dialog._skip_ms, QStringLiteral("spin box")},
            {dialog._pedal_enable, QStringLiteral("check box")},
            {dialog._pedal_model, QStringLiteral("combo box")},
            {dialog._btn_detect, QStringLiteral("push button")},
        };
        for (const auto &[control, kind] : controls)
            check_ring(&dialog, control, kind);
    }
};

// Widgets need a full QApplication, which this main creates.
QTEST_MAIN(TestFocusRing)
#include "test_focus_ring.moc"
