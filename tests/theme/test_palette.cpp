/*
 * Checks the colour tables in THEMES and what set_theme() does with them. set_theme() takes a JSON
 * value, picks a palette, returns the name it used and refreshes the globals COLORS and
 * STYLESHEET. Those globals outlive a single test, so the tests that read them call set_theme()
 * first instead of relying on the order of the tests.
 */
#include "palette.h"
#include "stylesheet.h"

#include <QRegularExpression>
#include <QTest>
#include <cmath>

class TestPalette : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void palettes_hold_sixteen_keys_in_order()
    {
        const QStringList keys = {"bg",       "surface",      "surface2",     "border",
                                  "accent",   "accent_hover", "success",      "warning",
                                  "error",    "pending",      "text",         "text_dim",
                                  "waveform", "waveform_pos", "selected_row", "header_bg"};
        // The list comparison is sensitive to order, so moving a key fails just as removing one
        // does.
        QCOMPARE(THEMES.value(QStringLiteral("light")).keys(), keys);
        QCOMPARE(THEMES.value(QStringLiteral("dark")).keys(), keys);
        // Colours must be # and six upper-case hex digits: "#2E6BE6" passes, while "#2e6be6" or a
        // value with alpha digits fails. The key is the failure message.
        for (const Palette &p : THEMES)
            for (const auto &[key, colour] : p.entries())
                QVERIFY2(
                    QRegularExpression(QStringLiteral("^#[0-9A-F]{6}$")).match(colour).hasMatch(),
                    qPrintable(key));
    }

    void contrast_ratios()
    {
        // The luminances are 1 and 0, so the ratio is (1 + 0.05) / (0 + 0.05) = 21; swapping the
        // colours must not change it.
        QCOMPARE(contrast_ratio(Qt::black, Qt::white), 21.0);
        QCOMPARE(contrast_ratio(Qt::white, Qt::black), 21.0);
        QCOMPARE(contrast_ratio(QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77)), 1.0);
        // #767676 on white is the usual 4.5:1 example.
        QVERIFY(std::abs(contrast_ratio(QColor(0x76, 0x76, 0x76), Qt::white) - 4.54) < 0.01);
        QCOMPARE(play_line_color(THEMES[QStringLiteral("dark")]), QColor(Qt::white));
        QCOMPARE(play_line_color(THEMES[QStringLiteral("light")]),
                 THEMES[QStringLiteral("light")].color(u"text"));
    }

    void set_theme_picks_palette_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("used");
        // The column holds JSON source, so the inner quotes make this a JSON string; the rows
        // null, 1 and the object are values of other types.
        QTest::newRow("dark") << QByteArray("\"dark\"") << "dark";
        QTest::newRow("light") << QByteArray("\"light\"") << "light";
        // Names are matched with case, and whatever is not exactly "light" or "dark" falls back to
        // light.
        QTest::newRow("Dark") << QByteArray("\"Dark\"") << "light";
        QTest::newRow("empty") << QByteArray("\"\"") << "light";
        QTest::newRow("null") << QByteArray("null") << "light";
        QTest::newRow("number") << QByteArray("1") << "light";
        QTest::newRow("object") << QByteArray("{\"dark\": true}") << "light";
    }

    void set_theme_picks_palette()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, used);
        set_theme(QStringLiteral("dark")); // start from the other palette for "light" rows
        // The "dark" row moves on to light here, so in every row a set_theme() that changed
        // nothing would be caught.
        if (used == QLatin1String("dark"))
            set_theme(QStringLiteral("light"));
        QCOMPARE(set_theme(Json::parse(name.toStdString())), used);
        QCOMPARE(COLORS, THEMES.value(used));
        QCOMPARE(STYLESHEET, _build_stylesheet(THEMES.value(used)));
    }

    void colours_of_the_palettes()
    {
        set_theme(QStringLiteral("dark"));
        QCOMPARE(COLORS[u"accent"], QStringLiteral("#5B8DEF"));
        QCOMPARE(COLORS[u"header_bg"], QStringLiteral("#1A1A2A"));
        // A copy is kept because the next set_theme() replaces the global.
        const QString dark_sheet = STYLESHEET;
        set_theme(QStringLiteral("light"));
        QCOMPARE(COLORS[u"accent"], QStringLiteral("#2E6BE6"));
        QCOMPARE(COLORS[u"error"], QStringLiteral("#D14B4B"));
        QCOMPARE(COLORS[u"pending"], QStringLiteral("#D06A44"));
        QVERIFY(STYLESHEET != dark_sheet);
        QCOMPARE(COLORS.color(u"bg"), QColor(0xF6, 0xF8, 0xFC));
        // An unknown key gives an empty string.
        QVERIFY(COLORS[u"nope"].isEmpty());
    }

    void same_name_twice_gives_same_result()
    {
        set_theme(QStringLiteral("dark"));
        const Palette first = COLORS;
        const QString sheet = STYLESHEET;
        set_theme(QStringLiteral("dark"));
        QCOMPARE(COLORS, first);
        QCOMPARE(STYLESHEET, sheet);
    }

    void themes_are_never_modified()
    {
        const Palette light = THEMES.value(QStringLiteral("light"));
        set_theme(QStringLiteral("light"));
        // Overwriting the global shows that it is separate from the stored palette. COLORS is then
        // dark while STYLESHEET is still light, so a test added after this one must set its theme
        // first.
        COLORS = THEMES.value(QStringLiteral("dark"));
        QCOMPARE(THEMES.value(QStringLiteral("light")), light);
    }
};

QTEST_GUILESS_MAIN(TestPalette)
#include "test_palette.moc"
