#include "dictation_table.h"
#include "folder_scan.h"
#include "folder_watch.h"
#include "list_file.h"
#include "list_merge.h"
#include "main_window.h"
#include "main_window_durations.h"

#include <QFileInfo>
#include <QSet>
#include <QStatusBar>
#include <QTimer>

namespace {

QStringList paths_of(const QList<DictationFilePtr> &files)
{
    QStringList paths;
    paths.reserve(files.size());
    for (const DictationFilePtr &f : files)
        paths.append(f->path);
    return paths;
}

} // namespace

void MainWindow::_watch_folder(const QString &folder)
{
    if (!_folder_watch) {
        _folder_watch = new FolderWatch(this);
        connect(_folder_watch, &FolderWatch::changed, this, &MainWindow::_on_folder_changed);
    }
    _db_folder = folder;
    _folder_watch->watch(folder, *_db_path);
}

bool MainWindow::_write_db_merged(QString *error, QString *backup, QString *previous)
{
    if (!_db_sync)
        _db_sync = std::make_shared<ListSyncState>();
    MergedSave saved = save_list_merged(*_db_path, *_db_sync, table->_files);
    if (saved.merged && (saved.from_disk > 0 || saved.records != table->_files)) {
        _show_records(std::move(saved.records));
        _update_status_bar();
    }
    if (!saved.backup.isEmpty() && backup && backup->isEmpty())
        *backup = saved.backup;
    if (previous)
        *previous = saved.previous;
    if (!saved.ok) {
        if (error)
            *error = saved.error;
        return false;
    }
    return true;
}

void MainWindow::_on_folder_changed()
{
    // Nothing while the window closes, or while another folder is being opened (a message
    // box of that opening runs the event loop before the watch moves to it, and a large list
    // is read beside the window).
    // A save beside the window holds the state this compares with: the look waits for it.
    if (_db_saving) {
        _db_look_after_save = true;
        return;
    }
    if (!_db_path || !_db_sync || _closing || _db_reading ||
        join_path(_db_folder, QString::fromLatin1(LIST_FILE_NAME)) != *_db_path)
        return;
    const bool was_saved = list_marks(table->_files) == _db_saved;
    QList<DictationFilePtr> records = table->_files;
    bool changed = false;

    std::optional<QByteArray> now;
    if (list_changed_outside(*_db_path, *_db_sync, &now) && now) {
        // A file that cannot be read yet (another program still writing it) is looked at
        // again at its next change; nothing is taken from it meanwhile.
        const QList<BaseRecord> base = _db_sync->base;
        if (const auto disk = read_list_update(*_db_path, *now, *_db_sync)) {
            ListMergeResult merged = merge_lists(base, records, *disk);
            _db_unreadable = false;
            changed = merged.from_disk > 0;
            records = std::move(merged.records);
        }
    }

    // Recordings that appeared in the folder or left it since the last look.
    bool folder_changed = false;
    if (const std::optional<QStringList> audio = scan_audio_paths(_db_folder)) {
        const QSet<QString> seen(_db_folder_audio.cbegin(), _db_folder_audio.cend());
        QStringList appeared;
        for (const QString &path : *audio)
            if (!seen.contains(path))
                appeared.append(path);
        const QSet<QString> present(audio->cbegin(), audio->cend());
        QSet<QString> gone;
        for (const QString &path : std::as_const(_db_folder_audio))
            if (!present.contains(path) && !path_exists(path))
                gone.insert(path);
        _db_folder_audio = *audio;

        if (!gone.isEmpty()) {
            const qsizetype before = records.size();
            records.removeIf([&](const DictationFilePtr &f) { return gone.contains(f->path); });
            folder_changed = records.size() != before;
        }
        const QStringList added = paths_not_listed(appeared, paths_of(records));
        if (!added.isEmpty()) {
            const Json author = _settings.get(QStringLiteral("general.author"), "");
            for (const QString &path : added) {
                auto rec = std::make_shared<DictationFile>(path);
                rec->author = author;
                records.append(std::move(rec));
            }
            folder_changed = true;
        }
    }

    if (!changed && !folder_changed)
        return;
    _show_records(std::move(records));
    // Nothing of this window's is waiting to be saved when it had nothing before and only the
    // list file's changes came in.
    if (was_saved && !folder_changed)
        _db_saved = list_marks(table->_files);
    _update_status_bar();
    status_bar->showMessage(QStringLiteral("🔄  Liste mise à jour depuis l'extérieur."), 5000);
}

void MainWindow::_show_records(QList<std::shared_ptr<DictationFile>> records)
{
    const DictationFilePtr current = table->record_at(table->currentRow());
    // Records new to this window get their durations like any others.
    QSet<const DictationFile *> shown;
    shown.reserve(table->_files.size());
    for (const DictationFilePtr &f : std::as_const(table->_files))
        shown.insert(f.get());
    QList<DictationFilePtr> arrived;
    for (const DictationFilePtr &f : std::as_const(records))
        if (!shown.contains(f.get()))
            arrived.append(f);
    table->load_files(std::move(records));
    if (current)
        table->set_current_record(current);
    fill_durations(table, arrived, false);
}
