/*
 * Holds the light and dark colours, picks the current palette and keeps the stylesheet text in
 * step with it. Both palettes are cut from one table, so they share their keys and order. A theme
 * change replaces the global palette first and then builds the sheet from it; putting that sheet
 * on widgets is left to the caller.
 */
#include "palette.h"

#include "stylesheet.h"

#include <algorithm>
#include <cmath>

Palette::Palette(QList<QPair<QString, QString>> entries) : _entries(std::move(entries)) {}

QString Palette::operator[](QStringView key) const
{
    // A linear search: should a key occur twice, the first entry wins.
    for (const auto &entry : _entries)
        if (entry.first == key)
            return entry.second;
    return {};
}

QStringList Palette::keys() const
{
    QStringList out;
    for (const auto &entry : _entries)
        out << entry.first;
    return out;
}

namespace {

Palette make_palette(bool dark)
{
    // key, light, dark
    static const char *const table[][3] = {
        {"bg", "#F6F8FC", "#1E1E2E"},           {"surface", "#FFFFFF", "#252535"},
        {"surface2", "#EEF3FB", "#2A2A3E"},     {"border", "#D6DEEC", "#3A3A5C"},
        {"accent", "#2E6BE6", "#5B8DEF"},       {"accent_hover", "#4F84EC", "#7AAEFF"},
        {"success", "#1FA971", "#3ECF8E"},      {"warning", "#D98B12", "#F5A623"},
        {"error", "#D14B4B", "#E05555"},        {"pending", "#D06A44", "#E07B55"},
        {"text", "#1F2937", "#E8E8F0"},         {"text_dim", "#66758A", "#888899"},
        {"waveform", "#7EA7F1", "#5B8DEF"},     {"waveform_pos", "#24B47E", "#3ECF8E"},
        {"selected_row", "#DCE8FF", "#2E3C5A"}, {"header_bg", "#E9F0FB", "#1A1A2A"},
    };
    QList<QPair<QString, QString>> entries;
    for (const auto &row : table)
        entries.append({QString::fromLatin1(row[0]), QString::fromLatin1(dark ? row[2] : row[1])});
    return Palette(std::move(entries));
}

} // namespace

double contrast_ratio(const QColor &a, const QColor &b)
{
    // The channel weights add up to 1, so white has luminance 1 and black 0, which gives 1.05 /
    // 0.05 = 21.
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor play_line_color(const Palette &colors)
{
    // The worse of the two backgrounds decides. The light `surface` is white itself, ratio 1, so
    // `text` is used there.
    const QColor white(Qt::white);
    const double least = std::min(contrast_ratio(white, colors.color(u"surface")),
                                  contrast_ratio(white, colors.color(u"bg")));
    return least >= 3.0 ? white : colors.color(u"text");
}

const QMap<QString, Palette> THEMES = {
    {QStringLiteral("light"), make_palette(false)},
    {QStringLiteral("dark"), make_palette(true)},
};

Palette COLORS = make_palette(false);
// Empty until the first set_theme, although COLORS already holds the light palette.
QString STYLESHEET;

QString set_theme(const QString &theme_name)
{
    const QString used =
        theme_name == QLatin1String("dark") ? QStringLiteral("dark") : QStringLiteral("light");
    // `used` is one of the two keys of THEMES, so the lookup cannot fall back to an empty palette.
    COLORS = THEMES.value(used);
    STYLESHEET = _build_stylesheet(COLORS);
    return used;
}

QString set_theme(const Json &theme_name)
{
    // The type is checked first because get<std::string>() throws on a null or a number.
    if (theme_name.is_string())
        return set_theme(QString::fromStdString(theme_name.get<std::string>()));
    return set_theme(QStringLiteral("light"));
}
