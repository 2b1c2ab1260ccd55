/*
 * Shows real windows and measures their pixels, to check that the main window fits the screen at
 * the current scale and that text follows the desktop font size. One test compares widget
 * rectangles with the screen and samples a grabbed image; the other renders the same label under
 * three fonts and compares the heights of the drawn text. Font, theme and stylesheet belong to the
 * whole application, so the font test puts them back before it asserts anything.
 */
#include "main_window.h"
#include "palette.h"
#include "player_panel.h"
#include "stylesheet.h"
#include "window_test_home.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

namespace {

// The rows of `image` holding anything else than its top-left colour.
int ink_height(const QImage &image)
{
    // The corner pixel must be background, which the label's margins provide; a drawn corner would
    // invert the measurement.
    const QColor background = image.pixelColor(0, 0);
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background) {
                // The first row with ink sets top once, while bottom moves on with each later one.
                // Ink in rows 5 to 18 gives 18 - 5 + 1 = 14, and blank rows in between count too.
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

// Returns the text height in device pixels, or -1 if the label never appears. The label is made
// after the font and stylesheet are set, so it is laid out with both; "H" and "g" reach above and
// below the baseline.
int label_ink(const QFont &app_font)
{
    QApplication::setFont(app_font);
    set_theme(QStringLiteral("light"));
    qApp->setStyleSheet(STYLESHEET);
    QLabel label(QStringLiteral("Hg Hg Hg"));
    label.setContentsMargins(4, 4, 4, 4);
    label.adjustSize();
    label.show();
    if (!QTest::qWaitForWindowExposed(&label))
        return -1;
    return ink_height(label.grab().toImage());
}

} // namespace

// The window at the desktop's scale and font size: QT_SCALE_FACTOR and the screen come from
// the test's environment (CMakeLists.txt).
class TestWindowScale : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(window_test_home_is_private()); }
    void init() { remove_settings_file(); }

    void the_whole_window_is_on_screen()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The available area leaves out desktop panels, and frameGeometry includes the window
        // manager's frame, so this is stricter than fitting the bare window on the full screen.
        const QRect screen = w.screen()->availableGeometry();
        QVERIFY2(screen.contains(w.frameGeometry()),
                 qPrintable(QStringLiteral("window %1,%2 %3x%4 on a screen of %5x%6")
                                .arg(w.frameGeometry().x())
                                .arg(w.frameGeometry().y())
                                .arg(w.frameGeometry().width())
                                .arg(w.frameGeometry().height())
                                .arg(screen.width())
                                .arg(screen.height())));
        // The rectangle is built in global coordinates because the screen's is; an empty one is
        // refused first, since a collapsed widget shows nothing.
        auto on_screen = [&](QWidget *widget) {
            const QRect r(widget->mapToGlobal(QPoint(0, 0)), widget->size());
            return widget->isVisible() && !r.isEmpty() && screen.contains(r);
        };
        QVERIFY(on_screen(w.status_bar));
        QVERIFY(w.status_bar->height() >= 10);

        // The transport buttons are on screen and drawn whole: the play button's fill shows
        // at its centre.
        const QImage shot = w.grab().toImage();
        for (const char *name : {"btn_rw", "btn_rew", "accent", "btn_fwd", "btn_end"}) {
            auto *button = w.player->findChild<QPushButton *>(QLatin1String(name));
            QVERIFY2(button && on_screen(button), name);
            // A button may lie within the screen and still be cut off by the window's edge, so it
            // is checked in window coordinates as well.
            const QRect in_window(button->mapTo(&w, QPoint(0, 0)), button->size());
            QVERIFY2(w.rect().contains(in_window), name);
        }
        auto *play = w.player->findChild<QPushButton *>(QStringLiteral("accent"));
        const QPoint centre = play->mapTo(&w, play->rect().center() + QPoint(0, 12));
        const qreal dpr = shot.devicePixelRatio();
        // The grab is in device pixels while widget positions are logical: at a ratio of 2, the
        // point 300,500 is read at 600,1000. name() gives lower-case hex, hence toUpper.
        QCOMPARE(shot.pixelColor(int(centre.x() * dpr), int(centre.y() * dpr)).name().toUpper(),
                 COLORS[u"accent"]);
    }

    void a_larger_desktop_font_enlarges_the_text()
    {
        const QFont usual = QApplication::font();
        QFont at_usual = usual;
        at_usual.setPointSizeF(USUAL_FONT_POINTS);
        QFont large = usual;
        large.setPointSizeF(USUAL_FONT_POINTS * 2);
        const int plain = label_ink(usual);
        const int same = label_ink(at_usual);
        const int doubled = label_ink(large);
        // Restored before the checks, because a failing check returns from the test at once and
        // would leave the doubled font to later tests.
        QApplication::setFont(usual);
        set_theme(QStringLiteral("light"));
        qApp->setStyleSheet(STYLESHEET);
        QVERIFY(plain > 0);
        // Up to the usual size the look is the designed one, to the pixel.
        QCOMPARE(same, plain);
        // Twice the points need not give exactly twice the pixels, so 1.7 times is enough: 20 px
        // must become at least 34.
        QVERIFY2(doubled >= plain * 17 / 10,
                 qPrintable(QStringLiteral("%1 px, then %2 px").arg(plain).arg(doubled)));
    }
};

QTEST_MAIN(TestWindowScale)
#include "test_window_scale.moc"
