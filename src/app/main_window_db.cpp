#include "main_window.h"

// Placeholder: the folder list file is built by the dictation work.
void MainWindow::_save_db() {}
void MainWindow::_load_db() {}
