#include "main_window.h"

// Placeholder: pedal supervision is built by the pedal work.
void MainWindow::_start_pedal() {}
void MainWindow::_restart_pedal() { _start_pedal(); }
void MainWindow::_detect_devices() {}
void MainWindow::_on_pedal_status(const QString &) {}
