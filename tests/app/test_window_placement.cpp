/*
 * Checks placed_window_rect, which turns a remembered window position and size into a rectangle
 * that fits the screens at hand. Qt Test runs placement_data first to fill the table, then
 * placement once per row, so a new case needs just a new row. Screens are plain rectangles and the
 * main is guiless, so no display is needed.
 */
#include "window_placement.h"

#include <QTest>
#include <climits>

namespace {

// A large screen on the left (primary) and a smaller one to its right, set lower.
const QRect LEFT(0, 0, 1920, 1080);
// Covers x 1920 to 3199 and y 200 to 1223, so the area right of LEFT and above y 200 belongs to no
// screen.
const QRect RIGHT(1920, 200, 1280, 1024);
const QSize MINIMUM(1100, 700);

} // namespace

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<QList<qlonglong>>("stored"); // x, y, width, height
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("expected");
        const QList<QRect> two{LEFT, RIGHT};
        QTest::newRow("fits") << QList<qlonglong>{100, 100, 1280, 800} << two
                              << QRect(100, 100, 1280, 800);
        QTest::newRow("on the second screen")
            << QList<qlonglong>{2000, 300, 1200, 900} << two << QRect(2000, 300, 1200, 900);
        QTest::newRow("below the minimum")
            << QList<qlonglong>{10, 20, 640, 480} << two << QRect(10, 20, 1100, 700);
        QTest::newRow("negative size")
            << QList<qlonglong>{10, 20, -5, -5} << two << QRect(10, 20, 1100, 700);
        QTest::newRow("a million pixels")
            << QList<qlonglong>{0, 0, 1000000, 1000000} << two << QRect(0, 0, 1920, 1080);
        // Once the size is cut to 1280x1024 it fills the screen, so the position has to move from
        // 2000,300 to the corner at 1920,200.
        QTest::newRow("a million pixels on the second screen")
            << QList<qlonglong>{2000, 300, 1000000, 1000000} << two << QRect(1920, 200, 1280, 1024);
        QTest::newRow("monitor gone")
            << QList<qlonglong>{5000, 100, 1280, 800} << two << QRect(100, 100, 1280, 800);
        // The screens end at x 3200, so 3200 - 3150 leaves 50 px and the window goes back to
        // 100,100; the 150 px of the next row are enough to stay.
        QTest::newRow("50 px of title bar on a screen")
            << QList<qlonglong>{3150, 300, 1280, 800} << two << QRect(100, 100, 1280, 800);
        QTest::newRow("150 px of title bar on a screen")
            << QList<qlonglong>{3050, 300, 1280, 800} << two << QRect(3050, 300, 1280, 800);
        QTest::newRow("80 px left of the left edge")
            << QList<qlonglong>{-1200, 100, 1280, 800} << two << QRect(100, 100, 1280, 800);
        QTest::newRow("180 px left of the left edge")
            << QList<qlonglong>{-1100, 100, 1280, 800} << two << QRect(-1100, 100, 1280, 800);
        QTest::newRow("title bar above the second screen")
            << QList<qlonglong>{2000, 170, 1280, 800} << two << QRect(100, 100, 1280, 800);
        QTest::newRow("title bar 40 px high on the second screen")
            << QList<qlonglong>{2000, 200, 1280, 800} << two << QRect(2000, 200, 1280, 800);
        // x + width overflows 64 bits here unless the values are bounded before they are added.
        QTest::newRow("beyond every integer")
            << QList<qlonglong>{LLONG_MAX, LLONG_MIN, LLONG_MAX, LLONG_MAX} << two
            << QRect(0, 0, 1920, 1080);
        // The minimum wins over the screen: 1100x700 is kept on 800x600, placed at the corner.
        QTest::newRow("screen smaller than the minimum")
            << QList<qlonglong>{100, 100, 1280, 800} << QList<QRect>{QRect(0, 0, 800, 600)}
            << QRect(0, 0, 1100, 700);
        // The usual fallback of 100,100 is outside this screen, so its corner serves instead and
        // the size is kept.
        QTest::newRow("default place off the only screen")
            << QList<qlonglong>{-9000, 100, 1280, 800} << QList<QRect>{QRect(3000, 0, 1920, 1080)}
            << QRect(3000, 0, 1280, 800);
        QTest::newRow("no screen known") << QList<qlonglong>{5000, 100, 1000000, 800}
                                         << QList<QRect>{} << QRect(5000, 100, 1000000, 800);
    }

    void placement()
    {
        QFETCH(QList<qlonglong>, stored);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, expected);
        // first() must not be called on an empty list; a null rectangle stands for the primary
        // screen then.
        const QRect primary = screens.isEmpty() ? QRect() : screens.first();
        QCOMPARE(placed_window_rect(stored[0], stored[1], stored[2], stored[3], MINIMUM, screens,
                                    primary),
                 expected);
    }
};

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "test_window_placement.moc"
