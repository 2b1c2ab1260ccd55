#include "main_window.h"

#include "palette.h"

#include <QApplication>
#include <QLabel>

// Placeholder: the full re-theming order is built by the look work.
void MainWindow::_apply_theme()
{
    set_theme(_settings.get(QStringLiteral("general.theme"), "light"));
    qApp->setStyleSheet(STYLESHEET);
}
