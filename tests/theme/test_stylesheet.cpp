/*
 * Checks the text of the generated stylesheets without creating a widget. parse() cuts a sheet
 * into Rule entries in the order they stand, and the tests compare selectors, chosen properties
 * and colours with expected values for the light and dark palettes. SELECTORS ties them together:
 * it fixes the order of the rules, and the rule numbers in properties_data() are positions in it
 * counted from 1. The same parser serves the smaller sheet from toolbar_button_style().
 */
#include "palette.h"
#include "stylesheet.h"

#include <QRegularExpression>
#include <QTest>

namespace {

struct Rule
{
    QString selector;
    QList<QPair<QString, QString>> properties;

    // Looks for an exact name and returns the first match, so asking for "background" does not
    // find "background-color". A missing property gives "<unset>", which keeps it apart from one
    // that is present but empty.
    QString value(const QString &name) const
    {
        for (const auto &[key, value] : properties)
            if (key == name)
                return value;
        return QStringLiteral("<unset>");
    }
};

// Splits a style sheet into its rules; blanks and line breaks carry no meaning.
QList<Rule> parse(const QString &text)
{
    // In "QMenu { color: red; }" the braces are at 6 and 20: the selector is the text before 6,
    // trimmed to "QMenu", and the body is the 20 - 6 - 1 = 13 characters between them. This simple
    // scan relies on each rule having its closing brace, on no nesting, and on no brace or
    // semicolon inside a value. A comment between two rules would become part of the next
    // selector.
    QList<Rule> rules;
    int pos = 0;
    while (true) {
        const int open = text.indexOf(u'{', pos);
        // Whatever follows the last rule is dropped.
        if (open < 0)
            break;
        const int close = text.indexOf(u'}', open);
        Rule rule;
        rule.selector = text.mid(pos, open - pos).simplified();
        const QStringList declarations =
            text.mid(open + 1, close - open - 1).split(u';', Qt::SkipEmptyParts);
        for (const QString &declaration : declarations) {
            const QString d = declaration.trimmed();
            // The blanks between the last semicolon and the closing brace are a part of their own,
            // which SkipEmptyParts does not remove before trimming.
            if (d.isEmpty())
                continue;
            // Only the first colon separates, because values may hold more: "image:
            // url(:/theme/spin_up_dark.svg)" gives "image" and "url(:/theme/spin_up_dark.svg)".
            const int colon = d.indexOf(u':');
            rule.properties.append({d.left(colon).trimmed(), d.mid(colon + 1).simplified()});
        }
        rules.append(rule);
        // The next selector begins right after the closing brace.
        pos = close + 1;
    }
    return rules;
}

// Order matters here, since of two equally specific rules that set the same property the later one
// wins. Adding or moving an entry shifts the numbers used in properties_data(), which must then be
// changed too. The two branch literals have no comma between them, so they join into one entry,
// number 16.
const QStringList SELECTORS = {
    "QMainWindow, QWidget",
    "QMenuBar",
    "QMenuBar::item",
    "QMenuBar::item:selected",
    "QMenu",
    "QMenu::item",
    "QMenu::item:selected",
    "QToolBar",
    "QToolButton",
    "QToolButton:hover",
    "QToolButton:pressed",
    "QTreeWidget",
    "QTreeWidget::item",
    "QTreeWidget::item:selected",
    "QTreeWidget::item:hover:!selected",
    "QTreeWidget::branch:has-children:!has-siblings:closed, "
    "QTreeWidget::branch:closed:has-children:has-siblings",
    "QHeaderView::section",
    "QTableView",
    "QTableView::item",
    "QTableView::item:selected",
    "QScrollBar:vertical",
    "QScrollBar::handle:vertical",
    "QScrollBar::handle:vertical:hover",
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical",
    "QScrollBar:horizontal",
    "QScrollBar::handle:horizontal",
    "QSlider::groove:horizontal",
    "QSlider::sub-page:horizontal",
    "QSlider::handle:horizontal",
    "QSlider::handle:horizontal:hover",
    "QPushButton",
    "QPushButton:hover",
    "QPushButton:pressed",
    "QPushButton#accent",
    "QPushButton#accent:hover",
    "QComboBox",
    "QComboBox::drop-down",
    "QComboBox QAbstractItemView",
    "QStatusBar",
    "QGroupBox",
    "QGroupBox::title",
    "QLabel",
    "QLineEdit, QSpinBox",
    "QLineEdit:focus, QSpinBox:focus",
    "QDialog",
    "QTabWidget::pane",
    "QTabBar::tab",
    "QTabBar::tab:selected",
    "QSpinBox::up-button",
    "QSpinBox::down-button",
    "QSpinBox::up-button:hover, QSpinBox::down-button:hover",
    "QSpinBox::up-arrow",
    "QSpinBox::down-arrow",
    "QComboBox::down-arrow",
    "QCheckBox::indicator",
    "QCheckBox::indicator:hover",
    "QCheckBox::indicator:checked",
    // The keyboard focus ring, last so that it wins.
    "QPushButton:focus, QToolButton:focus, QComboBox:focus, QLineEdit:focus, QSpinBox:focus",
    "QPushButton#accent:focus, QTabBar::tab:selected:focus",
    "QTabBar::tab:focus",
    "QSlider:focus, QCheckBox:focus, QRadioButton:focus",
};

} // namespace

class TestStylesheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void selectors_in_order_for_both_palettes_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void selectors_in_order_for_both_palettes()
    {
        QFETCH(QString, theme);
        const QList<Rule> rules = parse(_build_stylesheet(THEMES.value(theme)));
        QStringList selectors;
        for (const Rule &rule : rules)
            selectors << rule.selector;
        // Compares the complete lists, so an extra, missing or moved rule fails, not just a
        // misspelt one.
        QCOMPARE(selectors, SELECTORS);
    }

    // One or two properties of every group of rules, with the colours each palette gives.
    void properties_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("rule");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("value");
        // Adds one row and names it after its contents, such as "light #17 color", so that a
        // failure tells which theme, rule and property to look at. The rule number counts from 1.
        auto row = [](const char *theme, int rule, const char *property, const char *value) {
            QTest::addRow("%s #%d %s", theme, rule, property)
                << QString::fromLatin1(theme) << rule << QString::fromLatin1(property)
                << QString::fromLatin1(value);
        };
        for (const char *theme : {"light", "dark"}) {
            // Going through QByteArray compares the characters; comparing the bare pointers would
            // compare addresses.
            const bool dark = QByteArray(theme) == "dark";
            row(theme, 1, "background-color", dark ? "#1E1E2E" : "#F6F8FC");
            row(theme, 1, "color", dark ? "#E8E8F0" : "#1F2937");
            row(theme, 2, "border-bottom", dark ? "1px solid #3A3A5C" : "1px solid #D6DEEC");
            row(theme, 7, "background", dark ? "#5B8DEF" : "#2E6BE6");
            row(theme, 10, "background", dark ? "#2A2A3E" : "#EEF3FB");
            // The selected tree item has white text in both palettes, so no choice by theme is
            // made.
            row(theme, 14, "color", "white");
            row(theme, 17, "background", dark ? "#1A1A2A" : "#E9F0FB");
            row(theme, 17, "color", dark ? "#888899" : "#66758A");
            // The whole value is compared, so width and line style are fixed along with the accent
            // colour.
            row(theme, 17, "border-bottom", dark ? "2px solid #5B8DEF" : "2px solid #2E6BE6");
            row(theme, 18, "selection-background-color", dark ? "#2E3C5A" : "#DCE8FF");
            row(theme, 20, "color", dark ? "#E8E8F0" : "#1F2937");
            row(theme, 22, "background", dark ? "#3A3A5C" : "#D6DEEC");
            row(theme, 29, "border", dark ? "2px solid #5B8DEF" : "2px solid #2E6BE6");
            row(theme, 33, "background", dark ? "#7AAEFF" : "#4F84EC");
            row(theme, 34, "background", dark ? "#5B8DEF" : "#2E6BE6");
            row(theme, 35, "background", dark ? "#7AAEFF" : "#4F84EC");
            row(theme, 38, "selection-background-color", dark ? "#5B8DEF" : "#2E6BE6");
            row(theme, 39, "color", dark ? "#888899" : "#66758A");
            row(theme, 40, "color", dark ? "#888899" : "#66758A");
            row(theme, 42, "color", dark ? "#E8E8F0" : "#1F2937");
            row(theme, 44, "border-color", dark ? "#5B8DEF" : "#2E6BE6");
            row(theme, 45, "background", dark ? "#1E1E2E" : "#F6F8FC");
            row(theme, 48, "background", dark ? "#5B8DEF" : "#2E6BE6");
        }
        // Fixed values, the same in both palettes.
        row("light", 1, "font-family", "'Segoe UI', 'DejaVu Sans', 'Liberation Sans', sans-serif");
        row("light", 1, "font-size", "13px");
        row("light", 6, "padding", "6px 20px 6px 12px");
        row("light", 9, "border", "1px solid transparent");
        // The second colonless form of url() matters to nobody but the branch rule: no image is
        // drawn for closed branches that have children.
        row("light", 16, "image", "url(none)");
        row("light", 17, "text-transform", "uppercase");
        row("light", 17, "letter-spacing", "0.5px");
        row("light", 24, "height", "0");
        // The negative margin lets the slider handle reach 5 px beyond the groove above and below.
        row("light", 29, "margin", "-5px 0");
        row("light", 31, "font-weight", "500");
        row("light", 39, "font-size", "11px");
        row("light", 41, "subcontrol-origin", "margin");
        row("light", 47, "border-top-right-radius", "6px");
        row("light", 49, "subcontrol-origin", "border");
        // The colour is the dark palette's border colour, as in the row for rule 2, so this row
        // holds for the dark theme only.
        row("dark", 50, "border-left", "1px solid #3A3A5C");
        // Dark arrows on the light palette's buttons, light ones on the dark palette's.
        row("light", 52, "image", "url(:/theme/spin_up_dark.svg)");
        row("light", 53, "image", "url(:/theme/spin_down_dark.svg)");
        row("dark", 52, "image", "url(:/theme/spin_up_light.svg)");
        row("dark", 53, "image", "url(:/theme/spin_down_light.svg)");
    }

    void properties()
    {
        QFETCH(QString, theme);
        QFETCH(int, rule);
        QFETCH(QString, property);
        QFETCH(QString, value);
        const QList<Rule> rules = parse(_build_stylesheet(THEMES.value(theme)));
        // Checked before indexing: with as many rules as selectors, each number from 1 to that
        // count is a valid position.
        QCOMPARE(rules.size(), SELECTORS.size());
        // Rule numbers start at 1 and the list at 0, so rule 17 is rules[16], the header section.
        QCOMPARE(rules[rule - 1].value(property), value);
    }

    // Only the first rule sets background-color; the others say background.
    void background_property_names()
    {
        const QList<Rule> rules = parse(_build_stylesheet(THEMES.value("light")));
        for (int i = 0; i < rules.size(); ++i) {
            for (const auto &[name, value] : rules[i].properties) {
                if (name == QLatin1String("background-color"))
                    QCOMPARE(i, 0);
            }
        }
        // The first rule must not set both forms, and the exact name match in value() tells them
        // apart.
        QCOMPARE(rules[0].value("background"), QStringLiteral("<unset>"));
    }

    // The text uses ten palette keys and no colour outside them.
    void only_palette_colours()
    {
        for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            const Palette &palette = THEMES.value(theme);
            QSet<QString> allowed;
            // These are the keys the sheet may draw on; a colour taken from another key, such as
            // "error", has to be added here before it can be used.
            for (const char16_t *key :
                 {u"bg", u"surface", u"surface2", u"border", u"accent", u"accent_hover", u"text",
                  u"text_dim", u"selected_row", u"header_bg"})
                allowed.insert(palette[key]);
            const QString text = _build_stylesheet(palette);
            QSet<QString> used;
            // Collects each distinct hex colour once. The pattern knows only upper-case digits,
            // the form the palettes use, so names such as "white" are not looked at.
            for (const auto &match :
                 QRegularExpression(QStringLiteral("#[0-9A-F]{6}")).globalMatch(text))
                used.insert(match.captured());
            // subtract() removes the allowed colours from the set itself; what remains would be
            // colours foreign to the palette.
            QVERIFY(used.subtract(allowed).isEmpty());
            // Looks for one colour outside the list directly, without going through the pattern.
            QCOMPARE(text.count(palette[u"error"]), 0);
        }
    }

    void set_theme_rebuilds_the_stylesheet()
    {
        set_theme(QStringLiteral("dark"));
        QCOMPARE(STYLESHEET, _build_stylesheet(THEMES.value("dark")));
        const QString dark = STYLESHEET;
        // With a capital the name is unknown, so the sheet must become the light one even though
        // dark was active.
        set_theme(QStringLiteral("Dark"));
        QCOMPARE(STYLESHEET, _build_stylesheet(THEMES.value("light")));
        QVERIFY(STYLESHEET != dark);
        set_theme(QStringLiteral("dark"));
        // Returning to dark must give the very same text, which shows that nothing of the light
        // sheet is left behind.
        QCOMPARE(STYLESHEET, dark);
        // Leaves the light theme active for whatever runs next, since the sheet is a global.
        set_theme(QStringLiteral("light"));
    }

    void toolbar_button_styles_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("accent");
        QTest::addColumn<QStringList>("selectors");
        QTest::addColumn<QStringList>("backgrounds");
        QTest::addColumn<QString>("border");
        // Backgrounds are listed in the order of the selectors: idle, hover, pressed. A normal
        // button goes from a surface colour to the accent and then to the accent's hover colour.
        QTest::newRow("light normal")
            << "light" << false
            << QStringList{"QPushButton", "QPushButton:hover", "QPushButton:pressed"}
            << QStringList{"#EEF3FB", "#2E6BE6", "#4F84EC"} << "1px solid #D6DEEC";
        QTest::newRow("dark normal")
            << "dark" << false
            << QStringList{"QPushButton", "QPushButton:hover", "QPushButton:pressed"}
            << QStringList{"#2A2A3E", "#5B8DEF", "#7AAEFF"} << "1px solid #3A3A5C";
        // An accent button starts from the accent, so hover and pressed share the one lighter
        // colour.
        QTest::newRow("light accent")
            << "light" << true
            << QStringList{"QPushButton", "QPushButton:hover", "QPushButton:pressed"}
            << QStringList{"#2E6BE6", "#4F84EC", "#4F84EC"} << "1px solid #2E6BE6";
        QTest::newRow("dark accent")
            << "dark" << true
            << QStringList{"QPushButton", "QPushButton:hover", "QPushButton:pressed"}
            << QStringList{"#5B8DEF", "#7AAEFF", "#7AAEFF"} << "1px solid #5B8DEF";
    }

    void toolbar_button_styles()
    {
        QFETCH(QString, theme);
        QFETCH(bool, accent);
        QFETCH(QStringList, selectors);
        QFETCH(QStringList, backgrounds);
        QFETCH(QString, border);
        const QList<Rule> rules = parse(toolbar_button_style(THEMES.value(theme), accent));
        // Comes first because the lines below index up to rules[3].
        QCOMPARE(rules.size(), 4);
        // The focus ring: the accent, or the text colour on the accent button.
        QCOMPARE(rules[3].selector, QStringLiteral("QPushButton:focus"));
        // On the accent button a ring in the accent colour would vanish into a background of the
        // same colour, so the text colour is expected there.
        QCOMPARE(rules[3].value("border"),
                 QStringLiteral("2px solid ") + THEMES.value(theme)[accent ? u"text" : u"accent"]);
        // Only the first three rules have an expected background; the fourth is the focus rule
        // checked above.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(rules[i].selector, selectors[i]);
            QCOMPARE(rules[i].value("background"), backgrounds[i]);
        }
        QCOMPARE(rules[0].value("border"), border);
        QCOMPARE(rules[0].value("border-radius"), QStringLiteral("6px"));
        QCOMPARE(rules[0].value("padding"), QStringLiteral("0px"));
        // The button style sets no text colour of its own.
        QCOMPARE(rules[0].value("color"), QStringLiteral("<unset>"));
        QCOMPARE(rules[0].value("font-size"), QStringLiteral("16pt"));
        // The emoji font has to lead the list, as families are tried in the order given.
        QVERIFY(rules[0].value("font-family").startsWith(QLatin1String("'Noto Color Emoji'")));
        // A normal button's border takes the hover background, #2E6BE6 in light. The accent button
        // sets no border colour on hover and so keeps the border of its first rule.
        QCOMPARE(rules[1].value("border-color"),
                 accent ? QStringLiteral("<unset>") : backgrounds[1]);
    }
};

QTEST_GUILESS_MAIN(TestStylesheet)
#include "test_stylesheet.moc"
