#include "app_info.h"
#include "dictation_table.h"
#include "folder_scan.h"
#include "folder_tree.h"
#include "list_file.h"
#include "main_window.h"
#include "main_window_durations.h"
#include "native_path.h"
#include "player_panel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <utility>

namespace {

const char *const AUDIO_FILTER =
    "Fichiers audio (*.wav *.mp3 *.mp4 *.m4a *.ogg *.flac *.dss *.ds2 *.opus *.aac *.amr *.3gp "
    "*.wma);;Tous (*)";

} // namespace

QString MainWindow::_dialog_start_folder() const
{
    // The open folder, where the typist is working; else home, never the process's working
    // directory (wherever the program happened to be started from).
    if (_db_path) {
        const QString folder = QFileInfo(*_db_path).absolutePath();
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

void MainWindow::_open_folder_dialog()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Ouvrir un dossier de dictées"), _dialog_start_folder());
    if (folder.isEmpty())
        return;
    _load_folder(folder);
}

void MainWindow::_load_folder(const QString &folder)
{
    // A folder that cannot be listed (gone, no permission) is refused before anything of the
    // open folder changes.
    QString error;
    if (!can_list_directory(folder, &error)) {
        QMessageBox::warning(this, QStringLiteral("Erreur"),
                             QStringLiteral("Impossible d'ouvrir le dossier :\n%1").arg(error));
        return;
    }
    // The folder opens once a save running beside the window has written the list: the
    // latest folder asked for meanwhile, and none when the save fails.
    const auto after_save = [this, folder] { _load_folder(folder); };
    if (_db_saving()) {
        _db_after_save = after_save;
        return;
    }
    // A read of the folder left that is still under way ends first when it holds work.
    _settle_list_read();
    // Leaving a list with unsaved changes would throw the typist's work away: save it first,
    // as close-down does.
    // When that save fails the user stays in this folder, with the work still on screen.
    if (_db_path && list_marks(table->_files) != _db_saved) {
        if (!_save_db())
            return;
        if (_db_saving()) {
            _db_after_save = after_save;
            return;
        }
    }

    // Names are shown as they are: a folder named <b>x</b> is no markup.
    _dir_label->setTextFormat(Qt::PlainText);
    _dir_label->setText(QStringLiteral("  📂  ") + folder);
    folder_tree->set_root_folder(folder);
    _db_path = join_path(folder, QString::fromLatin1(LIST_FILE_NAME));
    _db_unreadable = false;
    _begin_journal();
    _load_db();
    _settings.add_recent(folder);
    _refresh_recent_menu();
    setWindowTitle(QStringLiteral("%1  %2 – %3")
                       .arg(QString::fromUtf8(APP_NAME), QString::fromUtf8(APP_VERSION),
                            last_component(folder)));
}

void MainWindow::_add_files_dialog()
{
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, QStringLiteral("Ajouter des fichiers audio"),
                                      _dialog_start_folder(), QString::fromUtf8(AUDIO_FILTER));
    const Json author = _settings.get(QStringLiteral("general.author"), "");
    QList<DictationFilePtr> added;
    for (const QString &path : paths) {
        auto rec = std::make_shared<DictationFile>(path);
        rec->author = author;
        table->add_file(rec);
        added.append(rec);
    }
    _note_added(added);
    fill_durations(table, added, false);
    _update_status_bar();
}

void MainWindow::_on_file_selected(const std::shared_ptr<DictationFile> &record)
{
    // Held here: the rebuild below drops every cell that shared it.
    const DictationFilePtr rec = record;
    if (!rec)
        return;
    if (!path_exists(rec->path)) {
        QMessageBox::warning(
            this, QStringLiteral("Fichier introuvable"),
            QStringLiteral("Le fichier n'existe plus :\n%1").arg(path_for_display(rec->path)));
        return;
    }
    player->load_file(_playable.for_path(QFileInfo(rec->path).absoluteFilePath()));
    const QString name = rec->filename();
    _lbl_format->setTextFormat(Qt::PlainText);
    _lbl_format->setText(
        QStringLiteral("  %1  |  %2").arg(last_extension(name).mid(1).toUpper(), name));
    // The whole name, when the label has to elide it.
    _lbl_format->setToolTip(name.toHtmlEscaped());
    // Browsing the list with the keyboard picks every row passed: with "general.mark_on_play"
    // only a play marks the record.
    _mark_when_played.reset();
    if (_marks_on_play()) {
        _mark_when_played = rec;
    } else {
        const DictationStatus from = rec->status;
        rec->status = DictationStatus::IN_PROGRESS;
        _note_status(rec, from);
    }
    // Only the picked row changes (and moves, when the rows are sorted by status); it stays
    // current, so the next and previous commands step from it.
    table->update_record(rec);
    table->set_current_record(rec);
    _update_status_bar();
    if (json_truth(_settings.get(QStringLiteral("general.auto_play"), false)))
        player->toggle_play();
}

void MainWindow::_update_status_bar()
{
    const DictationStats stats = table->get_stats();
    int total = 0;
    for (int count : stats)
        total += count;
    _lbl_files->setText(
        QStringLiteral("  %1 fichier(s)  |  ✅ %2 terminé(s)  |  🔵 %3 en cours  |  📥 %4 à faire")
            .arg(total)
            .arg(stats.value(DictationStatus::DONE))
            .arg(stats.value(DictationStatus::IN_PROGRESS))
            .arg(stats.value(DictationStatus::TODO)));
    folder_tree->update_stats(stats);
}

namespace {

void pick_row(DictationTable *table, int target)
{
    // A row that is still selected from the last pick would not count as a new selection.
    table->clearSelection();
    table->selectRow(target);
    // The pick may have moved its row (rows sorted by status); it is the current one.
    const int shown = table->currentRow() >= 0 ? table->currentRow() : target;
    const QModelIndex cell = table->cell(shown, 1);
    if (cell.isValid())
        table->scrollTo(cell);
}

} // namespace

void MainWindow::_prev_file()
{
    const int n = table->rowCount();
    if (n == 0)
        return;
    const int c = table->currentRow();
    pick_row(table, c > 0 ? c - 1 : n - 1);
}

void MainWindow::_next_file()
{
    const int n = table->rowCount();
    if (n == 0)
        return;
    const int c = table->currentRow();
    pick_row(table, (c + 1) % n);
}
