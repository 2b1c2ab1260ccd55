#include "main_window.h"

// Placeholder: folder and file handling is built by the dictation work.
void MainWindow::_open_folder_dialog() {}
void MainWindow::_load_folder(const QString &) {}
void MainWindow::_add_files_dialog() {}
void MainWindow::_on_file_selected(const std::shared_ptr<DictationFile> &) {}
void MainWindow::_update_status_bar() {}
void MainWindow::_prev_file() {}
void MainWindow::_next_file() {}
