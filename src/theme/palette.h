#pragma once

#include "json_layout.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// One palette: the sixteen palette keys, in their fixed order, mapped to "#RRGGBB" texts.
class Palette
{
public:
    Palette() = default;
    explicit Palette(QList<QPair<QString, QString>> entries);

    // The colour text of `key`, or an empty text for a key the palette does not have.
    QString operator[](QStringView key) const;
    QColor color(QStringView key) const { return QColor((*this)[key]); }
    const QList<QPair<QString, QString>> &entries() const { return _entries; }
    QStringList keys() const;

    bool operator==(const Palette &other) const = default;

private:
    QList<QPair<QString, QString>> _entries;
};

// "light" and "dark"; never modified.
extern const QMap<QString, Palette> THEMES;
// The current palette, replaced whole by set_theme.
extern Palette COLORS;
// The application stylesheet built from COLORS, rebuilt by set_theme.
extern QString STYLESHEET;

// The contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white), from
// their relative luminances in sRGB.
double contrast_ratio(const QColor &a, const QColor &b);

// The waveform's play-position line: white, unless white stands out too little (below 3:1)
// from the waveform's background (`surface` to `bg`), as on a light palette; then `text`.
QColor play_line_color(const Palette &colors);

// Makes the named palette current ("light" or "dark" exactly; anything else gives "light"),
// rebuilds STYLESHEET and returns the name used.
QString set_theme(const Json &theme_name);
QString set_theme(const QString &theme_name);
