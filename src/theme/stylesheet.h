#pragma once

#include <QString>

class Palette;

// The application stylesheet for a palette.
QString _build_stylesheet(const Palette &colors);

// The inline style of a toolbar button: the plain look, or the accent look of the play button.
QString toolbar_button_style(const Palette &colors, bool accent);

// The inline style of the toolbar's pedal label in the given colour text.
QString pedal_label_style(const QString &color);

// Sets `sheet` on a widget or on the application unless it has that text already: setting the
// same text again restyles the widget and everything inside it for nothing.
template<typename Styled> void restyle(Styled *styled, const QString &sheet)
{
    if (styled->styleSheet() != sheet)
        styled->setStyleSheet(sheet);
}
