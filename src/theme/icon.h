#pragma once

#include <QIcon>
#include <QList>
#include <QRect>

class QPainter;

// One bar of the drawn icon's waveform, in whole pixels of a pixmap of side `size`.
struct AppIconBar
{
    QRect rect;
    qreal radius = 0;
    int alpha = 0;
};

// The sides of the pixmaps the icon holds, in the order they are added.
inline constexpr int APP_ICON_SIZES[] = {16, 32, 48, 64, 128};

// Where the ten bars of the waveform lie in a pixmap of side `size`.
QList<AppIconBar> app_icon_bars(int size);

// Paints the icon on a square of side `size` at the painter's origin, on whatever it paints
// (a pixmap, an image, an SVG file).
void paint_app_icon(QPainter &painter, int size);

// The drawn application icon: ten white bars on a blue rounded square, at 16 to 128 px.
// Drawn afresh at each call; it does not depend on the palette.
QIcon _build_app_icon();
