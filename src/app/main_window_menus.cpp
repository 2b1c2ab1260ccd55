#include "main_window.h"

// Placeholder: menus and toolbar are built by the commands work.
void MainWindow::_build_menus() {}
void MainWindow::_build_toolbar() {}
void MainWindow::_refresh_recent_menu() {}
void MainWindow::_clear_recent() {}
