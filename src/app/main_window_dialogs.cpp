#include "main_window.h"

// The settings, About and help dialogs are not built yet.
void MainWindow::_open_settings() {}
void MainWindow::_show_about() {}
void MainWindow::_show_udev() {}
