#include "dictation_file.h"
#include "dictation_table.h"
#include "main_window.h"
#include "main_window_durations.h"

#include <QWindow>

void MainWindow::_open_paths(const LaunchPaths &launch)
{
    // The window is going away: what it would open now could not be saved.
    if (_closing)
        return;
    if (!launch.folder.isEmpty()) {
        _load_folder(launch.folder);
        // The folder opens once a save beside the window is written: the files go with it.
        if (_db_saving()) {
            _db_after_save = [this, launch] { _open_paths(launch); };
            return;
        }
    }
    if (launch.files.isEmpty())
        return;
    // Files already listed are picked, not added again: the list must be here to tell.
    _finish_list_read();
    const Json author = _settings.get(QStringLiteral("general.author"), "");
    DictationFilePtr first;
    QList<DictationFilePtr> added;
    for (const QString &path : launch.files) {
        // "Open with" on a file already listed picks its row instead of adding it again.
        DictationFilePtr rec;
        for (const DictationFilePtr &listed : std::as_const(table->_files))
            if (listed->path == path)
                rec = listed;
        if (!rec) {
            rec = std::make_shared<DictationFile>(path);
            rec->author = author;
            table->add_file(rec);
            added.append(rec);
        }
        if (!first)
            first = rec;
    }
    _note_added(added);
    fill_durations(table, added, false);
    _update_status_bar();
    _on_file_selected(first);
}

void MainWindow::_bring_to_front()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}
