/*
 * Turns a palette into Qt style sheet text: one large sheet for the application, and short inline
 * ones for toolbar buttons and the pedal label. The large sheet grows rule by rule, and the order
 * counts, since of two matching rules of equal weight Qt takes the later. Text sizes are scaled by
 * the application font as it is at the moment of the call, while paddings, borders and radii stay
 * fixed. The results are snapshots: after a change of palette or font they have to be built and
 * set again.
 */
#include "stylesheet.h"

#include "palette.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QList>
#include <QPair>
#include <QStringList>

namespace {

using Properties = QList<QPair<QString, QString>>;

// Collects the rules of one sheet in the order they are written and looks up colours in the
// palette it was made with.
class RuleWriter
{
public:
    explicit RuleWriter(const Palette &colors) : _colors(colors) {}

    // A palette colour by key.
    QString operator()(QStringView key) const { return _colors[key]; }

    // Appends one block, for example "QMenu::item:selected {", then an indented "background:
    // #2E6BE6;" and a closing brace. Names and values go in unchecked, and properties keep their
    // order, so a "border-right" after "border: none" still takes effect.
    void rule(const QString &selector, const Properties &properties)
    {
        _text += selector;
        _text += QStringLiteral(" {\n");
        for (const auto &[name, value] : properties)
            _text += QStringLiteral("    %1: %2;\n").arg(name, value);
        _text += QStringLiteral("}\n");
    }

    QString text() const { return _text; }

private:
    // Held by reference, so the palette must outlive the writer.
    const Palette &_colors;
    QString _text;
};

QString solid(const QString &color)
{
    return QStringLiteral("1px solid ") + color;
}

// The keyboard focus: a 2 px ring in the accent colour, which stands at least 3:1 against
// the backgrounds of both palettes; on what is filled with the accent already, in the text
// colour. Last, so that it wins over the looks above. The table and the tree draw theirs
// over their header and rows (src/app/main_window_access.cpp).
void focus_rules(RuleWriter &w, const QString &accent, const QString &text)
{
    const QString ring = QStringLiteral("2px solid ") + accent;
    const QString on_accent = QStringLiteral("2px solid ") + text;
    auto p = [](const char *name, const QString &value) {
        return QPair<QString, QString>(QLatin1String(name), value);
    };
    // These set the whole border, not just its colour, because the resting borders are 1 px wide
    // and the ring needs 2.
    w.rule(QStringLiteral("QPushButton:focus, QToolButton:focus, QComboBox:focus, "
                          "QLineEdit:focus, QSpinBox:focus"),
           {p("border", ring)});
    // The id and the extra :selected give these more weight than the plain :focus rules, so the
    // text-coloured ring wins even though the plain tab rule comes after it.
    w.rule(QStringLiteral("QPushButton#accent:focus, QTabBar::tab:selected:focus"),
           {p("border", on_accent)});
    w.rule(QStringLiteral("QTabBar::tab:focus"), {p("border", ring)});
    // These widgets get no border from the rules above, so the ring brings its own corner
    // rounding.
    w.rule(QStringLiteral("QSlider:focus, QCheckBox:focus, QRadioButton:focus"),
           {p("border", ring), p("border-radius", QStringLiteral("4px"))});
}

} // namespace

// Text only ever grows: 9 or 11 points give 1.0, 16.5 points give 1.5. A zero or negative size
// also gives 1.0.
double font_scale_for(double points)
{
    return points > USUAL_FONT_POINTS ? points / USUAL_FONT_POINTS : 1.0;
}

double font_scale()
{
    // Without a GUI application (a core one, in tools and tests) there is no desktop font.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 1.0;
    // pointSizeF() is -1 for a font set in pixels. The factor 0.75 is 72 / 96, so 20 px count as
    // 15 points and give a scale of about 1.36.
    const QFont font = QGuiApplication::font();
    // A font given in pixels is measured at the usual 96 dots an inch.
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    return font_scale_for(points);
}

// The font is read anew at each call. With a 16.5 point font, size 13 becomes 19.5 and is rounded
// to "20px". The scale is a plain ratio, so it serves pixel and point sizes alike.
QString scaled_size(int size, const char *unit)
{
    return QString::number(qRound(size * font_scale())) + QLatin1String(unit);
}

QString _build_stylesheet(const Palette &colors)
{
    RuleWriter w(colors);
    // A key missing from the palette gives an empty text and no error, which would leave
    // declarations without a value; a renamed key has to be changed here too.
    const QString bg = w(u"bg"), surface = w(u"surface"), surface2 = w(u"surface2"),
                  border = w(u"border"), accent = w(u"accent"), accent_hover = w(u"accent_hover"),
                  text = w(u"text"), text_dim = w(u"text_dim"), selected_row = w(u"selected_row"),
                  header_bg = w(u"header_bg");
    // Not a palette colour: it is the text colour on accent fills in both themes, and the fill of
    // the slider handle.
    const QString white = QStringLiteral("white");
    using P = QPair<QString, QString>;
    // `p` takes values computed at run time, such as colours and scaled sizes; `q` takes fixed
    // literals.
    auto p = [](const char *name, const QString &value) { return P(QLatin1String(name), value); };
    auto q = [](const char *name, const char *value) {
        return P(QLatin1String(name), QLatin1String(value));
    };

    // The base look, which matches every widget. It has to come first: a later rule such as the
    // one for QLabel is also a bare type selector of equal weight and wins only by its place.
    w.rule(QStringLiteral("QMainWindow, QWidget"),
           {p("background-color", bg), p("color", text),
            q("font-family", "'Segoe UI', 'DejaVu Sans', 'Liberation Sans', sans-serif"),
            p("font-size", scaled_size(13))});
    w.rule(QStringLiteral("QMenuBar"),
           {p("background", surface), p("border-bottom", solid(border)), q("padding", "2px")});
    w.rule(QStringLiteral("QMenuBar::item"), {q("padding", "4px 10px"), q("border-radius", "4px")});
    w.rule(QStringLiteral("QMenuBar::item:selected"), {p("background", accent)});
    w.rule(QStringLiteral("QMenu"), {p("background", surface), p("border", solid(border)),
                                     q("border-radius", "6px"), q("padding", "4px")});
    w.rule(QStringLiteral("QMenu::item"),
           {q("padding", "6px 20px 6px 12px"), q("border-radius", "4px")});
    w.rule(QStringLiteral("QMenu::item:selected"), {p("background", accent)});
    w.rule(QStringLiteral("QToolBar"), {p("background", surface), p("border-bottom", solid(border)),
                                        q("spacing", "4px"), q("padding", "4px")});
    // The transparent border holds the place of the one that :hover colours, so the button does
    // not change size under the mouse.
    w.rule(QStringLiteral("QToolButton"),
           {q("background", "transparent"), q("border", "1px solid transparent"),
            q("border-radius", "5px"), q("padding", "4px 8px"), p("color", text)});
    w.rule(QStringLiteral("QToolButton:hover"),
           {p("background", surface2), p("border-color", border)});
    // A button held down is usually hovered as well. Both rules weigh the same, so :pressed must
    // follow :hover to show.
    w.rule(QStringLiteral("QToolButton:pressed"), {p("background", accent)});
    w.rule(QStringLiteral("QTreeWidget"), {p("background", surface), q("border", "none"),
                                           p("border-right", solid(border)), q("outline", "none")});
    w.rule(QStringLiteral("QTreeWidget::item"),
           {q("padding", "4px 6px"), q("border-radius", "4px")});
    w.rule(QStringLiteral("QTreeWidget::item:selected"),
           {p("background", accent), p("color", white)});
    // Without :!selected this rule would compete with the selected look above and, coming later,
    // take the accent background off a selected row under the mouse.
    w.rule(QStringLiteral("QTreeWidget::item:hover:!selected"), {p("background", surface2)});
    w.rule(QStringLiteral("QTreeWidget::branch:has-children:!has-siblings:closed,\n"
                          "QTreeWidget::branch:closed:has-children:has-siblings"),
           {q("image", "url(none)")});
    // The header has a text size of its own, below the base 13, and goes through the same scaling
    // so that the two keep their proportion.
    w.rule(QStringLiteral("QHeaderView::section"),
           {p("background", header_bg), p("color", text_dim), q("border", "none"),
            p("border-bottom", QStringLiteral("2px solid ") + accent),
            p("border-right", solid(border)), q("padding", "6px 8px"), q("font-weight", "600"),
            p("font-size", scaled_size(11)), q("text-transform", "uppercase"),
            q("letter-spacing", "0.5px")});
    w.rule(QStringLiteral("QTableView"),
           {p("background", bg), p("gridline-color", border), q("border", "none"),
            q("outline", "none"), p("selection-background-color", selected_row)});
    w.rule(QStringLiteral("QTableView::item"),
           {q("padding", "6px 8px"), p("border-bottom", solid(border))});
    // Selected cells keep the normal text colour, unlike the tree's white: selected_row is close
    // to the background in lightness in both palettes.
    w.rule(QStringLiteral("QTableView::item:selected"),
           {p("background", selected_row), p("color", text)});
    w.rule(QStringLiteral("QScrollBar:vertical"),
           {p("background", surface), q("width", "8px"), q("border-radius", "4px")});
    // The minimum length keeps the handle large enough to grab when the content is very long.
    w.rule(QStringLiteral("QScrollBar::handle:vertical"),
           {p("background", border), q("border-radius", "4px"), q("min-height", "20px")});
    w.rule(QStringLiteral("QScrollBar::handle:vertical:hover"), {p("background", accent)});
    // Zero height takes away the arrow buttons at the ends of the bar.
    w.rule(QStringLiteral("QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"),
           {q("height", "0")});
    w.rule(QStringLiteral("QScrollBar:horizontal"),
           {p("background", surface), q("height", "8px"), q("border-radius", "4px")});
    w.rule(QStringLiteral("QScrollBar::handle:horizontal"),
           {p("background", border), q("border-radius", "4px"), q("min-width", "20px")});
    w.rule(QStringLiteral("QSlider::groove:horizontal"),
           {p("background", border), q("height", "4px"), q("border-radius", "2px")});
    w.rule(QStringLiteral("QSlider::sub-page:horizontal"),
           {p("background", accent), q("height", "4px"), q("border-radius", "2px")});
    // The negative margin lets the handle reach 5 px beyond the 4 px groove on both sides: 5 + 4 +
    // 5 = 14, its height. The radius of 7 is half of that, which makes it round.
    w.rule(QStringLiteral("QSlider::handle:horizontal"),
           {p("background", white), p("border", QStringLiteral("2px solid ") + accent),
            q("width", "14px"), q("height", "14px"), q("border-radius", "7px"),
            q("margin", "-5px 0")});
    w.rule(QStringLiteral("QSlider::handle:horizontal:hover"), {p("background", accent)});
    w.rule(QStringLiteral("QPushButton"),
           {p("background", surface2), p("border", solid(border)), q("border-radius", "6px"),
            q("padding", "6px 16px"), p("color", text), q("font-weight", "500")});
    w.rule(QStringLiteral("QPushButton:hover"),
           {p("background", accent), p("border-color", accent), p("color", white)});
    // Must stay after :hover, which has equal weight and also matches while the mouse holds the
    // button down.
    w.rule(QStringLiteral("QPushButton:pressed"), {p("background", accent_hover)});
    // Applies to buttons whose object name is "accent". The id outweighs the plain :hover and
    // :pressed rules, so the accent button needs its own hover rule below to change colour at all.
    w.rule(QStringLiteral("QPushButton#accent"),
           {p("background", accent), p("border-color", accent), p("color", white)});
    w.rule(QStringLiteral("QPushButton#accent:hover"), {p("background", accent_hover)});
    w.rule(QStringLiteral("QComboBox"),
           {p("background", surface2), p("border", solid(border)), q("border-radius", "6px"),
            q("padding", "4px 10px"), q("min-width", "80px")});
    w.rule(QStringLiteral("QComboBox::drop-down"), {q("border", "none"), q("width", "20px")});
    // The drop-down list is a view inside the combo box, so it is reached by a descendant selector
    // and given its own frame and selection colour.
    w.rule(QStringLiteral("QComboBox QAbstractItemView"),
           {p("background", surface), p("border", solid(border)),
            p("selection-background-color", accent)});
    w.rule(QStringLiteral("QStatusBar"),
           {p("background", surface), p("border-top", solid(border)), p("color", text_dim),
            p("font-size", scaled_size(11)), q("padding", "2px 8px")});
    w.rule(QStringLiteral("QGroupBox"),
           {p("border", solid(border)), q("border-radius", "6px"), q("margin-top", "8px"),
            q("padding-top", "8px"), q("font-weight", "600"), p("color", text_dim)});
    // Placed from the margin edge, the title sits in the 8 px top margin that the group box rule
    // leaves for it.
    w.rule(QStringLiteral("QGroupBox::title"),
           {q("subcontrol-origin", "margin"), q("left", "10px"), q("padding", "0 4px")});
    w.rule(QStringLiteral("QLabel"), {p("color", text)});
    w.rule(QStringLiteral("QLineEdit, QSpinBox"),
           {p("background", surface2), p("border", solid(border)), q("border-radius", "6px"),
            q("padding", "5px 10px"), p("color", text)});
    w.rule(QStringLiteral("QLineEdit:focus, QSpinBox:focus"), {p("border-color", accent)});
    w.rule(QStringLiteral("QDialog"), {p("background", bg)});
    w.rule(QStringLiteral("QTabWidget::pane"),
           {p("border", solid(border)), q("border-radius", "6px")});
    w.rule(QStringLiteral("QTabBar::tab"),
           {p("background", surface), p("border", solid(border)), q("padding", "6px 16px"),
            q("border-top-left-radius", "6px"), q("border-top-right-radius", "6px")});
    w.rule(QStringLiteral("QTabBar::tab:selected"),
           {p("background", accent), p("border-color", accent), p("color", white)});
    // A styled spin box keeps its buttons inside its padding, too small for the style to draw
    // an arrow in: the buttons take the full height at the right edge and draw their own.
    const QString tone =
        QColor(text).lightness() < 128 ? QStringLiteral("dark") : QStringLiteral("light");
    // The 1 px margins at the top and right leave the field's own border visible. The corner
    // radius is 5 because the field's is 6 and the button lies 1 px inside it. The down button
    // mirrors this at the bottom.
    w.rule(QStringLiteral("QSpinBox::up-button"),
           {q("subcontrol-origin", "border"), q("subcontrol-position", "top right"),
            q("width", "20px"), q("margin", "1px 1px 0px 0px"), p("background", surface2),
            p("border-left", solid(border)), q("border-top-right-radius", "5px")});
    w.rule(QStringLiteral("QSpinBox::down-button"),
           {q("subcontrol-origin", "border"), q("subcontrol-position", "bottom right"),
            q("width", "20px"), q("margin", "0px 1px 1px 0px"), p("background", surface2),
            p("border-left", solid(border)), q("border-bottom-right-radius", "5px")});
    w.rule(QStringLiteral("QSpinBox::up-button:hover, QSpinBox::down-button:hover"),
           {p("background", border)});
    // `tone` names the arrow's own shade, which follows the text: the light palette's #1F2937 has
    // lightness 43 and picks the dark arrow, the dark palette's #E8E8F0 has 236 and picks the
    // light one.
    w.rule(QStringLiteral("QSpinBox::up-arrow"),
           {p("image", QStringLiteral("url(:/theme/spin_up_%1.svg)").arg(tone)), q("width", "10px"),
            q("height", "6px")});
    w.rule(QStringLiteral("QSpinBox::down-arrow"),
           {p("image", QStringLiteral("url(:/theme/spin_down_%1.svg)").arg(tone)),
            q("width", "10px"), q("height", "6px")});
    // A combo box drawn by the stylesheet loses the style's arrow: it gets the spin box's down
    // arrow, or it would look like a text field.
    w.rule(QStringLiteral("QComboBox::down-arrow"),
           {p("image", QStringLiteral("url(:/theme/spin_down_%1.svg)").arg(tone)),
            q("width", "10px"), q("height", "6px")});
    // The style's own check-box frame nearly vanishes on the dark background: a frame in the
    // dimmed text colour stands out on both.
    w.rule(QStringLiteral("QCheckBox::indicator"),
           {q("width", "14px"), q("height", "14px"), p("border", solid(text_dim)),
            q("border-radius", "3px"), p("background", surface2)});
    w.rule(QStringLiteral("QCheckBox::indicator:hover"), {p("border-color", accent)});
    // Comes after :hover, so a checked box keeps its accent look under the mouse. The white tick
    // needs the accent fill behind it to be seen.
    w.rule(QStringLiteral("QCheckBox::indicator:checked"),
           {p("background", accent), p("border-color", accent),
            q("image", "url(:/theme/check_white.svg)")});
    // Keep this call last. QToolButton:hover, for one, sets a border colour with the same weight
    // as QToolButton:focus, and a focused button under the mouse would lose its accent ring if the
    // order were turned round.
    focus_rules(w, accent, text);
    return w.text();
}

// Builds a sheet to be set on the button itself. Such a sheet wins over the application's,
// whatever the weight of the selectors, so its border would hide the application's focus ring;
// both looks therefore state :focus again.
QString toolbar_button_style(const Palette &colors, bool accent)
{
    // The first application rule names a text font for every widget, and a style sheet font
    // wins over QWidget::setFont: the buttons restate their emoji font here so it applies.
    const QString font =
        QStringLiteral("font-family: 'Noto Color Emoji', 'Segoe UI Emoji', 'Apple Color Emoji', "
                       "'Twemoji Mozilla', 'Noto Emoji', sans-serif; font-size: %1; ")
            .arg(scaled_size(16, "pt"));
    // The border has the colour of the fill, so the focus ring uses the text colour: an accent
    // ring would not show on an accent button.
    if (accent)
        return QStringLiteral("QPushButton { background: %1; border: 1px solid %1; "
                              "border-radius: 6px; padding: 0px; %3}\n"
                              "QPushButton:hover { background: %2; }\n"
                              "QPushButton:pressed { background: %2; }\n"
                              "QPushButton:focus { border: 2px solid %4; }\n")
            .arg(colors[u"accent"], colors[u"accent_hover"], font, colors[u"text"]);
    // The resting fill is not the accent here, so the accent can serve as the focus ring, as it
    // does for the hover fill.
    return QStringLiteral("QPushButton { background: %1; border: 1px solid %2; "
                          "border-radius: 6px; padding: 0px; %5}\n"
                          "QPushButton:hover { background: %3; border-color: %3; }\n"
                          "QPushButton:pressed { background: %4; }\n"
                          "QPushButton:focus { border: 2px solid %3; }\n")
        .arg(colors[u"surface2"], colors[u"border"], colors[u"accent"], colors[u"accent_hover"],
             font);
}

// Returns bare declarations with no selector, to be set on the label itself. `color` goes in as
// given, so it must be a colour text that style sheets accept, such as a palette value.
QString pedal_label_style(const QString &color)
{
    // The font is stated here: the application stylesheet's font would win over setFont. The
    // text font comes first, or the words would take the emoji font's wide blanks and digits;
    // the foot falls back to an emoji font.
    return QStringLiteral("color:%1;padding:0 10px;font-family:'DejaVu Sans','Noto Color Emoji',"
                          "'Segoe UI Emoji',sans-serif;font-size:%2;")
        .arg(color, scaled_size(11, "pt"));
}
