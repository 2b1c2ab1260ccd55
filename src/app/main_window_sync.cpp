#include "dictation_table.h"
#include "folder_scan.h"
#include "folder_watch.h"
#include "list_file.h"
#include "list_merge.h"
#include "list_open.h"
#include "main_window.h"
#include "main_window_durations.h"

#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QSet>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>

namespace {

const QString UPDATED_MESSAGE = QStringLiteral("🔄  Liste mise à jour depuis l'extérieur.");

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
    _db_missing.clear();
    table->set_missing({});
    // A look still under way was at the folder as it stood before.
    ++_db_look_generation;
    _folder_watch->watch(folder, *_db_path);
}

bool MainWindow::_write_db_merged(QString *error, QString *backup, QString *previous, QString *note)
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
    if (note)
        *note = save_note(saved);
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
    if (_db_saving()) {
        _db_look_after_save = true;
        return;
    }
    if (!_db_path || !_db_sync || _closing || _db_reading() ||
        join_path(_db_folder, QString::fromLatin1(LIST_FILE_NAME)) != *_db_path)
        return;

    std::optional<QByteArray> now;
    if (list_changed_outside(*_db_path, *_db_sync, &now) && now) {
        const bool was_saved = list_marks(table->_files) == _db_saved;
        // A file that cannot be read yet (another program still writing it) is looked at
        // again at its next change; nothing is taken from it meanwhile.
        const QList<BaseRecord> base = _db_sync->base;
        const auto disk = read_list_update(*_db_path, *now, *_db_sync);
        if (!disk && !std::exchange(_db_torn_look, true)) {
            // Perhaps seen while another client's write was still arriving: looked at once
            // more a moment later, whether or not the file changes again.
            QTimer::singleShot(TORN_READ_PAUSE_MS, this, [this] { _on_folder_changed(); });
        } else if (disk) {
            _db_torn_look = false;
            ListMergeResult merged = merge_lists(base, table->_files, *disk);
            _db_unreadable = false;
            if (merged.from_disk > 0) {
                _show_records(std::move(merged.records));
                // Nothing of this window's is waiting to be saved when it had nothing before
                // and only the list file's changes came in.
                if (was_saved)
                    _db_saved = list_marks(table->_files);
                _update_status_bar();
                status_bar->showMessage(UPDATED_MESSAGE, 5000);
            }
        }
    }
    _look_at_folder();
}

qsizetype MainWindow::background_look_files = 2000;

void MainWindow::_look_at_folder()
{
    // One look at a time: a change seen meanwhile is looked at once it ends.
    if (_db_looking) {
        _db_look_again = true;
        return;
    }
    const QString folder = _db_folder;
    const QStringList known = _db_folder_audio;
    if (known.size() <= background_look_files) {
        if (std::optional<FolderChanges> changes = folder_changes(folder, known))
            _take_in_look(std::move(*changes));
        return;
    }
    // Listing a large folder takes longer than a frame: it is done beside the window.
    _db_looking = true;
    const quint64 generation = _db_look_generation;
    auto promise = std::make_shared<QPromise<std::optional<FolderChanges>>>();
    QFuture<std::optional<FolderChanges>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, folder, known] {
        promise->addResult(folder_changes(folder, known));
        promise->finish();
    });
    auto *watcher = new QFutureWatcher<std::optional<FolderChanges>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        _db_looking = false;
        std::optional<FolderChanges> changes = watcher->future().takeResult();
        // A look at a folder since left, or from before it was read again, tells nothing.
        if (changes && generation == _db_look_generation && !_closing && !_db_reading())
            _take_in_look(std::move(*changes));
        if (std::exchange(_db_look_again, false))
            _on_folder_changed();
    });
    watcher->setFuture(future);
}

void MainWindow::_take_in_look(FolderChanges changes)
{
    // Recordings that appeared in the folder since the last look. One that left keeps its
    // record: sync clients and shares replace a file by taking it away for a moment, and its
    // status and notes must be there when it comes back; only the user removes a record.
    // The listing replaced holds a string per recording: freed here, it would hold the
    // window up after every save of a large folder (60 to 90 ms at 200,000).
    ReleasedList left;
    left.audio = std::exchange(_db_folder_audio, std::move(changes.audio));
    release_in_background(std::move(left));
    // Shown as missing while away.
    QSet<QString> missing = _db_missing;
    for (const QString &path : std::as_const(changes.gone))
        missing.insert(path);
    for (const QString &path : std::as_const(changes.appeared))
        missing.remove(path);
    if (missing != _db_missing) {
        _db_missing = std::move(missing);
        table->set_missing(_db_missing);
    }
    QList<DictationFilePtr> records = table->_files;
    bool changed = false;
    const QStringList added = changes.appeared.isEmpty()
                                  ? QStringList()
                                  : paths_not_listed(changes.appeared, paths_of(records));
    if (!added.isEmpty()) {
        const Json author = _settings.get(QStringLiteral("general.author"), "");
        for (const QString &path : added) {
            auto rec = std::make_shared<DictationFile>(path);
            rec->author = author;
            records.append(std::move(rec));
        }
        changed = true;
    }
    if (!changed)
        return;
    _show_records(std::move(records));
    _update_status_bar();
    status_bar->showMessage(UPDATED_MESSAGE, 5000);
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
