#include "atomic_file.h"
#include "dictation_table.h"
#include "list_file.h"
#include "main_window.h"
#include "native_path.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>
#include <sys/stat.h>

namespace {

// Whether anything at all lies at `path`, a dangling link included.
bool anything_at(const QString &path)
{
    struct stat st = {};
    return ::lstat(path_to_bytes(path).constData(), &st) == 0;
}

} // namespace

bool MainWindow::_save_db(QString *failure)
{
    if (!_db_path)
        return true;
    auto report = [&](const QString &error) {
        if (failure)
            *failure = error;
        else
            QMessageBox::critical(this, QStringLiteral("Erreur"),
                                  QStringLiteral("Sauvegarde impossible :\n%1").arg(error));
        return false;
    };
    // A list file that could not be read stays as it is until the user changes something in
    // the folder; then it is moved aside before the new list is written.
    QString set_aside;
    if (_db_unreadable) {
        if (list_marks(table->_files) == _db_saved) {
            if (!_closing)
                status_bar->showMessage(
                    QStringLiteral("Liste inchangée : le fichier illisible est laissé en place."),
                    5000);
            return true;
        }
        // Through a link, the file it leads to goes aside and the link stays.
        QString error;
        const QString target = link_target(*_db_path, &error);
        if (target.isEmpty())
            return report(error);
        if (anything_at(target) && !move_aside(target, &set_aside, &error))
            return report(error);
        _db_unreadable = false;
    }

    QString error;
    QString previous;
    if (!_write_db_merged(&error, &set_aside, &previous))
        return report(error);
    _db_saved = list_marks(table->_files);
    if (!set_aside.isEmpty()) {
        status_bar->showMessage(
            QStringLiteral("✅  Liste sauvegardée. L'ancienne liste, illisible, est conservée "
                           "sous le nom « %1 ».")
                .arg(path_for_display(QFileInfo(set_aside).fileName())),
            15000);
    } else if (!previous.isEmpty()) {
        status_bar->showMessage(
            QStringLiteral("✅  Liste sauvegardée. La liste précédente, plus longue, est "
                           "conservée sous le nom « %1 ».")
                .arg(path_for_display(QFileInfo(previous).fileName())),
            15000);
    } else {
        status_bar->showMessage(QStringLiteral("✅  Liste sauvegardée."), 3000);
    }
    return true;
}

bool MainWindow::_load_db()
{
    if (!_db_path)
        return true;
    ListReadResult result = read_list_file(*_db_path);
    if (!result.ok) {
        _db_unreadable = true;
        QMessageBox::warning(this, QStringLiteral("Erreur"),
                             QStringLiteral("Impossible de lire la liste :\n%1").arg(result.error));
        return false;
    }
    table->load_files(std::move(result.records));
    _db_saved = list_marks(table->_files);
    _db_unreadable = false;
    return true;
}
