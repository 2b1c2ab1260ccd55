#pragma once

#include <QString>

class Palette;

// The application stylesheet for a palette.
QString _build_stylesheet(const Palette &colors);
