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

// Makes the named palette current ("light" or "dark" exactly; anything else gives "light"),
// rebuilds STYLESHEET and returns the name used.
QString set_theme(const Json &theme_name);
QString set_theme(const QString &theme_name);
