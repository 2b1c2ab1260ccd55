#pragma once

#include <QString>

class Palette;

// The application stylesheet for a palette.
QString _build_stylesheet(const Palette &colors);

// The inline style of a toolbar button: the plain look, or the accent look of the play button.
QString toolbar_button_style(const Palette &colors, bool accent);

// The inline style of the toolbar's pedal label in the given colour text.
QString pedal_label_style(const QString &color);
