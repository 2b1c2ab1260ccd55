#pragma once

#include <QString>

class Palette;

// The application stylesheet for a palette.
QString _build_stylesheet(const Palette &colors);

// The usual desktop font size, in points. An application font at or below it leaves every
// text size of the stylesheets as designed; a larger one, chosen on the desktop for reading
// comfort, scales them by its ratio to this.
inline constexpr double USUAL_FONT_POINTS = 11.0;

// The scale of the text sizes for an application font of `points` (1.0 up to the usual size).
double font_scale_for(double points);
// The scale for the running application's font; 1.0 before the application exists.
double font_scale();
// A text size of the stylesheets at the current scale: "13px" at 1.0.
QString scaled_size(int size, const char *unit = "px");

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
