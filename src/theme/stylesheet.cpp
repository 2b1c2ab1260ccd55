#include "stylesheet.h"

#include "palette.h"

// Filled in with the full rule list by the look work; until then only the base rule.
QString _build_stylesheet(const Palette &colors)
{
    return QStringLiteral("QMainWindow, QWidget { background-color: %1; color: %2; }")
        .arg(colors[u"bg"], colors[u"text"]);
}
