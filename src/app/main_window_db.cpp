#include "dictation_table.h"
#include "list_file.h"
#include "main_window.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>
#include <sys/stat.h>

namespace {

// Whether anything at all lies at `path`, a dangling link included.
bool anything_at(const QString &path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

void MainWindow::_save_db()
{
    if (!_db_path)
        return;
    // A list file that could not be read is never replaced silently: it is moved aside first.
    // At close-down, with nothing new to store, it is simply left alone.
    QString backup;
    if (_db_unreadable) {
        if (_closing && list_marks(table->_files) == _db_saved)
            return;
        if (anything_at(*_db_path)) {
            QString error;
            if (!move_aside(*_db_path, &backup, &error)) {
                QMessageBox::critical(this, QStringLiteral("Erreur"),
                                      QStringLiteral("Sauvegarde impossible :\n%1").arg(error));
                return;
            }
        }
        _db_unreadable = false;
    }

    QString error;
    if (!_write_db_merged(&error, &backup)) {
        QMessageBox::critical(this, QStringLiteral("Erreur"),
                              QStringLiteral("Sauvegarde impossible :\n%1").arg(error));
        return;
    }
    _db_saved = list_marks(table->_files);
    if (backup.isEmpty()) {
        status_bar->showMessage(QStringLiteral("✅  Liste sauvegardée."), 3000);
    } else {
        status_bar->showMessage(
            QStringLiteral("✅  Liste sauvegardée. L'ancienne liste, illisible, est conservée "
                           "sous le nom « %1 ».")
                .arg(QFileInfo(backup).fileName()),
            15000);
    }
}

void MainWindow::_load_db()
{
    if (!_db_path)
        return;
    ListReadResult result = read_list_file(*_db_path);
    if (!result.ok) {
        // Show none of the folder left behind; the unreadable file is kept for the user.
        table->load_files({});
        _db_saved = list_marks(table->_files);
        _db_unreadable = true;
        QMessageBox::warning(this, QStringLiteral("Erreur"),
                             QStringLiteral("Impossible de lire la liste :\n%1").arg(result.error));
        return;
    }
    table->load_files(std::move(result.records));
    _db_saved = list_marks(table->_files);
    _db_unreadable = false;
}
