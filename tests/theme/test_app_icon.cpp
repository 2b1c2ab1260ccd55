/*
 * Checks the app icon in two steps: the bar geometry from app_icon_bars() against fixed numbers,
 * then the drawn pixmap against that same geometry. The pixel test undoes the painter's blend,
 * working out the gradient under a pixel and from it how much white lies on top, so bars are
 * judged by alpha and not by raw colour. Themes are switched only to show that the picture does
 * not depend on them.
 */
#include "icon.h"
#include "palette.h"

#include <QImage>
#include <QPixmap>
#include <QTest>
#include <algorithm>

namespace {

// The background gradient's colour at the centre of pixel (x, y), as the painter blends it.
QColor gradient_at(int size, int x, int y)
{
    // Runs along the diagonal from the top left to the bottom right, taken at pixel centres: at
    // size 64, pixel (0, 0) gives 1/128 and (63, 63) gives 127/128.
    const double t = ((x + 0.5) + (y + 0.5)) / (2.0 * size);
    const QColor a(0x4A, 0x7D, 0xE8), b(0x2A, 0x4D, 0xB8);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// The white alpha laid over the gradient at (x, y), read back from the red channel.
double white_alpha_at(const QImage &image, int x, int y)
{
    // Inverts the blend red = under + (255 - under) * alpha / 255. With 58 underneath and alpha
    // 180 the pixel is 197, and 255 * 139 / 197 gives back about 180; a bare pixel gives about 0.
    const double under = gradient_at(image.width(), x, y).red();
    return 255.0 * (qRed(image.pixel(x, y)) - under) / (255.0 - under);
}

QImage icon_image(int size)
{
    const QPixmap pixmap = _build_app_icon().pixmap(QSize(size, size));
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestAppIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void holds_five_sizes_in_order()
    {
        const QIcon icon = _build_app_icon();
        QCOMPARE(icon.availableSizes(),
                 (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}}));
    }

    void geometry_at_64_matches_the_worked_table()
    {
        // left, top, width, height, alpha
        const int expected[10][5] = {
            {9, 26, 2, 11, 240},  {14, 21, 2, 20, 228}, {19, 15, 2, 32, 216}, {23, 11, 2, 41, 204},
            {28, 17, 2, 29, 192}, {32, 8, 2, 46, 180},  {37, 19, 2, 25, 192}, {42, 13, 2, 36, 204},
            {46, 22, 2, 18, 216}, {51, 27, 2, 9, 228},
        };
        const QList<AppIconBar> bars = app_icon_bars(64);
        QCOMPARE(bars.size(), 10);
        for (int i = 0; i < 10; ++i) {
            const auto &e = expected[i];
            QCOMPARE(bars[i].rect, QRect(e[0], e[1], e[2], e[3]));
            QCOMPARE(bars[i].alpha, e[4]);
            // The radius is half the unrounded bar width, 46.08 / 17 = 2.71, so about 1.36,
            // although the rectangle is a whole 2 pixels wide.
            QVERIFY(qAbs(bars[i].radius - 46.08 / 17 / 2) < 1e-9);
        }
    }

    void geometry_at_other_sizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("width");
        QTest::newRow("16") << 16 << 1;
        QTest::newRow("32") << 32 << 1;
        QTest::newRow("48") << 48 << 2;
        QTest::newRow("64") << 64 << 2;
        QTest::newRow("128") << 128 << 5;
    }

    void geometry_at_other_sizes()
    {
        QFETCH(int, size);
        QFETCH(int, width);
        for (const AppIconBar &bar : app_icon_bars(size))
            QCOMPARE(bar.rect.width(), width);
    }

    void edge_bars_at_16_and_128()
    {
        const QList<AppIconBar> small = app_icon_bars(16);
        // Set against the table for 64, a quarter of top 8 and height 46 is 2 and 11.5, and a
        // quarter of 27 and 9 is 6.75 and 2.25: the fractions are dropped.
        QCOMPARE(small[5].rect.top(), 2);
        QCOMPARE(small[5].rect.height(), 11);
        QCOMPARE(small[9].rect.top(), 6);
        QCOMPARE(small[9].rect.height(), 2);
        const QList<AppIconBar> large = app_icon_bars(128);
        // Doubling the table's 9 would give 18, so the positions have to be worked out from the
        // size itself and not scaled from the rounded ones at 64.
        QCOMPARE(large[0].rect.left(), 19);
        QCOMPARE(large[9].rect.left(), 102);
        QList<int> alphas;
        for (const AppIconBar &bar : large)
            alphas << bar.alpha;
        QCOMPARE(alphas, (QList<int>{240, 228, 216, 204, 192, 180, 192, 204, 216, 228}));
    }

    // The drawn pixels follow the geometry: each bar shows its alpha inside and the bare
    // gradient right outside, left, right, above and below.
    void drawn_pixels_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("16") << 16;
        QTest::newRow("64") << 64;
        QTest::newRow("128") << 128;
    }

    void drawn_pixels()
    {
        QFETCH(int, size);
        const QImage image = icon_image(size);
        QCOMPARE(image.size(), QSize(size, size));
        // Rounded corners: the very corner is (nearly, for the antialiased 16 px one) clear,
        // the middle of an edge is opaque.
        QVERIFY(qAlpha(image.pixel(0, 0)) < 32);
        QVERIFY(qAlpha(image.pixel(size - 1, size - 1)) < 32);
        QCOMPARE(qAlpha(image.pixel(size / 2, 0)), 255);

        const QList<AppIconBar> bars = app_icon_bars(size);
        auto in_a_bar = [&](QPoint point) {
            return std::any_of(bars.begin(), bars.end(),
                               [&](const AppIconBar &bar) { return bar.rect.contains(point); });
        };
        for (const AppIconBar &bar : bars) {
            const QRect r = bar.rect;
            // For an even width this is the pixel just right of the middle: left 32 and width 2
            // give 33.
            const int cx = r.left() + r.width() / 2;
            const int cy = r.top() + r.height() / 2;
            const double inside = white_alpha_at(image, cx, cy);
            // A bar under 4 px high has its rounded ends over every pixel: a few percent less.
            const double below = r.height() < 4 ? 0.06 * bar.alpha : 4;
            // At 16 px the last bar is 2 high with alpha 228, so it may read from 228 - 13.68 up
            // to 232.
            QVERIFY2(inside >= bar.alpha - below && inside <= bar.alpha + 4,
                     qPrintable(QStringLiteral("bar at x %1: alpha %2, wanted %3")
                                    .arg(r.left())
                                    .arg(inside)
                                    .arg(bar.alpha)));
            // QRect::right() and bottom() are the last pixels inside, so one more is the first
            // outside.
            for (const QPoint outside : {QPoint(r.left() - 1, cy), QPoint(r.right() + 1, cy),
                                         QPoint(cx, r.top() - 1), QPoint(cx, r.bottom() + 1)}) {
                // At 16 px neighbouring bars touch.
                if (in_a_bar(outside))
                    continue;
                QVERIFY2(qAbs(white_alpha_at(image, outside.x(), outside.y())) <= 4,
                         qPrintable(QStringLiteral("white at %1,%2 outside the bar at x %3")
                                        .arg(outside.x())
                                        .arg(outside.y())
                                        .arg(r.left())));
            }
            // At the least height, 8, the rows top + 3 and bottom - 3 are the two middle ones,
            // clear of the rounded ends. In taller bars they catch one that is right at its centre
            // but fades towards an end.
            if (r.height() >= 8) {
                QVERIFY(qAbs(white_alpha_at(image, cx, r.top() + 3) - bar.alpha) <= 4);
                QVERIFY(qAbs(white_alpha_at(image, cx, r.bottom() - 3) - bar.alpha) <= 4);
            }
        }
    }

    void same_in_both_themes()
    {
        set_theme(QStringLiteral("light"));
        const QImage light = icon_image(64);
        set_theme(QStringLiteral("dark"));
        const QImage dark = icon_image(64);
        // Put back before the comparison, because a failed QCOMPARE leaves the function at once
        // and later tests would run in the dark theme.
        set_theme(QStringLiteral("light"));
        QCOMPARE(light, dark);
    }
};

QTEST_MAIN(TestAppIcon)
#include "test_app_icon.moc"
