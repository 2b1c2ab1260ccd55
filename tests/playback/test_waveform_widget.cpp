#include "audio_fixtures.h"
#include "palette.h"
#include "waveform_library.h"
#include "waveform_widget.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

int colour_distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

QImage render(WaveformWidget &view)
{
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    view.render(&image);
    return image;
}

} // namespace

class TestWaveformWidget : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QString _full;     // every envelope value at 1.0
    QString _cancel;   // channels cancel out: every value 0.0
    QString _text_wav; // not audio

    // The envelope is built on a worker thread: waits until that build has ended.
    static void load(WaveformWidget &view, const QString &path)
    {
        view.load_file(path);
        QTRY_VERIFY_WITH_TIMEOUT(!view.building(), 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(init_waveform_library());
        _full = _dir.filePath(QStringLiteral("full.wav"));
        QVERIFY(write_wav16(_full, 1, 8000, 3999, [](std::int64_t, int) { return 0.6; }));
        _cancel = _dir.filePath(QStringLiteral("cancel.wav"));
        QVERIFY(write_wav16(_cancel, 2, 8000, 8000, [](std::int64_t f, int c) {
            const double v = std::sin(static_cast<double>(f) * 0.02) * 0.7;
            return c == 0 ? v : -v;
        }));
        _text_wav = _dir.filePath(QStringLiteral("texte.wav"));
        QVERIFY(write_bytes(_text_wav, "pas de son ici"));
    }

    void init()
    {
        WAVEFORM_AVAILABLE = true;
        set_theme(QStringLiteral("light"));
    }

    void construction()
    {
        WaveformWidget view;
        QVERIFY(!view.samples());
        QCOMPARE(view.position(), 0.0);
        QCOMPARE(view.minimumHeight(), 70);
        QCOMPARE(view.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(view.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(view.cursor().shape(), Qt::PointingHandCursor);
    }

    void load_replace_and_fail()
    {
        WaveformWidget view;
        load(view, _full);
        QVERIFY(view.samples());
        QCOMPARE(view.samples()->size(), 3999);
        QCOMPARE(view.samples()->at(0), 1.0f);
        view.set_position(0.3);
        // A failed load empties the view; the position stays until the player reports one.
        load(view, _text_wav);
        QVERIFY(!view.samples());
        QCOMPARE(view.position(), 0.3);
        load(view, _dir.filePath(QStringLiteral("deleted.wav")));
        QVERIFY(!view.samples());
        load(view, _full);
        QCOMPARE(view.position(), 0.3);
        view.clear();
        QVERIFY(!view.samples());
        QCOMPARE(view.position(), 0.0);
    }

    void unavailable_library_loads_nothing()
    {
        WaveformWidget view;
        WAVEFORM_AVAILABLE = false;
        load(view, _full);
        QVERIFY(!view.samples());
        WAVEFORM_AVAILABLE = true;
        load(view, _full);
        QVERIFY(view.samples());
        // Without the library a load does nothing at all, not even empty the view.
        WAVEFORM_AVAILABLE = false;
        load(view, _text_wav);
        QVERIFY(view.samples());
    }

    void position_clamping_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("stored");
        QTest::newRow("inside") << 0.25 << 0.25;
        QTest::newRow("above") << 1.5 << 1.0;
        QTest::newRow("below") << -0.2 << 0.0;
        QTest::newRow("nan") << std::nan("") << 0.0;
    }

    void position_clamping()
    {
        QFETCH(double, ratio);
        QFETCH(double, stored);
        WaveformWidget view;
        view.set_position(ratio);
        QCOMPARE(view.position(), stored);
    }

    void clicks_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<double>("ratio");
        QTest::newRow("middle") << 300 << int(Qt::LeftButton) << true << 0.5;
        QTest::newRow("quarter") << 150 << int(Qt::LeftButton) << true << 0.25;
        QTest::newRow("left edge") << 0 << int(Qt::LeftButton) << true << 0.0;
        QTest::newRow("right button") << 300 << int(Qt::RightButton) << true << -1.0;
        QTest::newRow("middle button") << 300 << int(Qt::MiddleButton) << true << -1.0;
        QTest::newRow("empty view") << 300 << int(Qt::LeftButton) << false << -1.0;
    }

    void clicks()
    {
        QFETCH(int, x);
        QFETCH(int, button);
        QFETCH(bool, loaded);
        QFETCH(double, ratio);
        WaveformWidget view;
        view.resize(600, 70);
        if (loaded)
            load(view, _full);
        QSignalSpy spy(&view, &WaveformWidget::seek_requested);
        QTest::mouseClick(&view, static_cast<Qt::MouseButton>(button), {}, QPoint(x, 35));
        if (ratio < 0) {
            QCOMPARE(spy.count(), 0);
        } else {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).at(0).toDouble(), ratio);
        }
        // The view leaves its own line where it is until the player reports a position.
        QCOMPARE(view.position(), 0.0);
    }

    void played_split_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("played");
        QTest::newRow("left of line") << 0.5 << 300 << true;
        QTest::newRow("right of line") << 0.5 << 1100 << false;
        QTest::newRow("end, last bar") << 1.0 << 1396 << true;
        QTest::newRow("start, first bar") << 0.0 << 4 << false;
    }

    // Bars left of the play position take the played colour, the others the plain one.
    void played_split()
    {
        QFETCH(double, position);
        QFETCH(int, x);
        QFETCH(bool, played);
        WaveformWidget view;
        view.resize(1400, 70);
        load(view, _full);
        view.set_position(position);
        const QImage image = render(view);
        const QColor pixel = image.pixelColor(x, 20);
        const QColor pos = COLORS.color(u"waveform_pos");
        const QColor plain = COLORS.color(u"waveform");
        if (played)
            QVERIFY(colour_distance(pixel, pos) < colour_distance(pixel, plain));
        else
            QVERIFY(colour_distance(pixel, plain) < colour_distance(pixel, pos));
    }

    void position_line_and_borders_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    // The play-position line stands out from the waveform's background at its top and its
    // bottom (at least 3:1) in both themes; on the dark one it stays white.
    void position_line_and_borders()
    {
        QFETCH(QString, theme);
        set_theme(theme);
        WaveformWidget view;
        view.resize(800, 70);
        load(view, _cancel);
        view.set_position(0.5);
        const QImage image = render(view);
        // A 2 px line at x = 400 (it straddles 399..400), above and below the bars.
        for (int y : {3, 20, 50, 66}) {
            const QColor line = image.pixelColor(400, y);
            const QColor beside = image.pixelColor(420, y);
            const double contrast = contrast_ratio(line, beside);
            QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("%1:1 at row %2 between %3 and %4")
                                                     .arg(contrast)
                                                     .arg(y)
                                                     .arg(line.name(), beside.name())));
            QCOMPARE(image.pixelColor(399, y), line);
        }
        if (theme == QLatin1String("dark"))
            QCOMPARE(image.pixelColor(400, 20), QColor(Qt::white));
        // Top border line: antialiased on the pixel edge, so half border colour over the
        // gradient's surface colour.
        const QColor top = image.pixelColor(200, 0);
        QVERIFY(colour_distance(top, COLORS.color(u"surface")) > 20);
        QVERIFY(colour_distance(top, COLORS.color(u"border")) <
                colour_distance(COLORS.color(u"surface"), COLORS.color(u"border")));
    }

    void cancelling_channels_draw_centre_row_only()
    {
        WaveformWidget view;
        view.resize(800, 70);
        load(view, _cancel);
        QVERIFY(view.samples());
        for (float value : *view.samples())
            QCOMPARE(value, 0.0f);
        view.set_position(1.0);
        const QImage image = render(view);
        const QColor pos = COLORS.color(u"waveform_pos");
        // One-pixel bars on the centre row (row 35), nothing above or below it.
        const QColor centre = image.pixelColor(201, 35);
        const QColor above = image.pixelColor(201, 30);
        QVERIFY(colour_distance(centre, pos) < colour_distance(above, pos));
        QVERIFY(colour_distance(above, pos) > 60);
    }

    // A hint about playback leaves a waveform that was read in sight; while the envelope is
    // being built the strip says so rather than asking for a file.
    void hint_over_waveform_and_building_text()
    {
        WaveformWidget view;
        view.resize(800, 70);
        load(view, _full);
        view.set_hint(QStringLiteral("Lecture impossible : essai."));
        const QImage image = render(view);
        const QColor wave = COLORS.color(u"waveform");
        const QColor warning = COLORS.color(u"warning");
        int bars = 0;
        bool warned = false;
        for (int x = 0; x < 800; ++x) {
            bars += colour_distance(image.pixelColor(x, 12), wave) < 120 ? 1 : 0;
            for (int y = 0; y < 70 && !warned; ++y)
                warned = colour_distance(image.pixelColor(x, y), warning) < 60;
        }
        QVERIFY2(bars > 600, qPrintable(QString::number(bars)));
        QVERIFY(warned);

        view.set_hint(QString());
        view.load_file(_full);
        QVERIFY(view.building());
        QImage building(view.size(), QImage::Format_ARGB32);
        view.render(&building);
        QTRY_VERIFY(!view.building());
        // The same widget's empty text, told apart by how much of the strip it covers.
        auto ink = [&](const QImage &shot) {
            int count = 0;
            const QColor dim = COLORS.color(u"text_dim");
            for (int x = 0; x < shot.width(); ++x)
                count += colour_distance(shot.pixelColor(x, 35), dim) < 60 ? 1 : 0;
            return count;
        };
        WaveformWidget empty;
        empty.resize(800, 70);
        const int empty_ink = ink(render(empty));
        const int building_ink = ink(building);
        QVERIFY(building_ink > 0);
        QVERIFY2(building_ink < empty_ink / 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(building_ink).arg(empty_ink)));
    }

    void empty_state_and_theme()
    {
        WaveformWidget view;
        view.resize(800, 70);
        QImage image = render(view);
        // Gradient from surface at the top to bg at the bottom, text in the middle.
        QVERIFY(colour_distance(image.pixelColor(5, 0), COLORS.color(u"surface")) < 6);
        QVERIFY(colour_distance(image.pixelColor(5, 69), COLORS.color(u"bg")) < 6);
        bool has_text = false;
        const QColor dim = COLORS.color(u"text_dim");
        for (int x = 0; x < 800 && !has_text; ++x)
            has_text = colour_distance(image.pixelColor(x, 35), dim) < 40;
        QVERIFY(has_text);
        // No white position line without samples.
        QVERIFY(image.pixelColor(0, 20) != QColor(Qt::white));

        set_theme(QStringLiteral("dark"));
        image = render(view);
        QVERIFY(colour_distance(image.pixelColor(5, 0), COLORS.color(u"surface")) < 6);
        QVERIFY(colour_distance(image.pixelColor(5, 0),
                                THEMES[QStringLiteral("light")].color(u"surface")) > 100);
    }
};

QTEST_MAIN(TestWaveformWidget)
#include "test_waveform_widget.moc"
