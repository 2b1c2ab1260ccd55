#pragma once

#include <QFont>
#include <QImage>
#include <QPen>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

class QPainter;

// One text drawn by painter->drawText(rect, flags, text) on a widget, and what its pixels
// depend on. Such a text mixing colour emoji with other glyphs is kept taken apart: its colour
// runs as the pixels Qt draws of them, over a transparent image of the widget's size, and its
// other runs as texts with their places (the image's "runs" text). Drawing the image, then the
// other runs with the same pen and font, gives the pixels drawText gives, without decoding the
// colour glyphs; the parts are checked against drawText itself before they are kept.
struct TextDrawing
{
    QString text;
    QFont font;
    QRect rect;
    int flags = 0;
    QSize device_size; // the widget's
    qreal ratio = 1;   // its device pixel ratio
    int dpi_x = 96;    // its logical dots an inch
    int dpi_y = 96;
};

// Whether `text` may hold a colour emoji (a character from the symbol and emoji blocks).
bool may_hold_emoji(const QString &text);

// What the parts of `drawing` are kept under; `kind` tells the widgets apart.
QString text_drawing_key(const QString &kind, const TextDrawing &drawing);

// The parts of `drawing` with `shown` as its text (the text itself, or what is left of it once
// elided), drawn with `pen`; a null image when the text has no colour run, when drawText does
// something else than draw glyphs (an underlined mnemonic), or when the parts would not give
// back drawText's own pixels.
QImage make_text_parts(const TextDrawing &drawing, const QString &shown, const QPen &pen);

// Draws kept parts with the painter's own pen (or each run's own, for parts of a drawing) and
// font. False, having drawn nothing, for parts that do not read.
bool draw_text_parts(QPainter *painter, const QImage &parts);
bool text_parts_readable(const QImage &parts);

// The parts of the text `draw` draws on a device as `device` describes it (its size, pixel
// ratio, dots an inch and the font the parts are drawn in), each run with the pen it was drawn
// with; kept only when `draw_without_text` then the parts give `draw`'s own pixels. For a
// control the style draws, text and all.
QImage make_drawn_parts(const TextDrawing &device, const std::function<void(QPainter *)> &draw,
                        const std::function<void(QPainter *)> &draw_without_text);
