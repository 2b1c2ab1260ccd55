#include "dictation_table.h"
#include "list_journal.h"
#include "list_open.h"
#include "list_snapshot.h"
#include "main_window.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QPromise>
#include <QScopeGuard>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>
#include <utility>

qsizetype MainWindow::background_save_records = 2000;

namespace {

const char *const SAVING_MESSAGE = "💾  Enregistrement de la liste…";

} // namespace

// A save under way: what the window handed over, and what comes back.
struct MainWindow::ListSaveRun
{
    QString path;
    ListSnapshot snapshot;
    QString set_aside;            // where an unreadable list file went before this save
    quint64 journal_sequence = 0; // the changes noted when the snapshot was taken
    QFuture<SnapshotSave> result;
};

void MainWindow::_start_list_save(const QString &set_aside)
{
    if (!_db_sync)
        _db_sync = std::make_shared<ListSyncState>();
    auto run = std::make_shared<ListSaveRun>();
    run->path = *_db_path;
    run->snapshot = take_snapshot(table->_files);
    run->set_aside = set_aside;
    run->journal_sequence = _journal ? _journal->sequence() : 0;
    auto promise = std::make_shared<QPromise<SnapshotSave>>();
    run->result = promise->future();
    promise->start();
    _db_save = run;
    status_bar->showMessage(QString::fromUtf8(SAVING_MESSAGE));
    // The pool thread gets copies only: the window's records and state stay the window's.
    QThreadPool::globalInstance()->start(
        [promise, path = run->path, state = *_db_sync, copies = run->snapshot.copies]() mutable {
            promise->addResult(save_snapshot(path, std::move(state), copies));
            promise->finish();
        });
    auto *watcher = new QFutureWatcher<SnapshotSave>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, run] {
        watcher->deleteLater();
        // Already taken in when the window could not wait for it.
        if (_db_save == run && run->result.resultCount() > 0)
            _take_in_save(run->result.takeResult());
    });
    watcher->setFuture(run->result);
}

void MainWindow::_take_in_save(SnapshotSave save)
{
    const std::shared_ptr<ListSaveRun> run = std::exchange(_db_save, nullptr);
    const bool closing = _closing;
    const bool again = std::exchange(_db_save_again, false);
    std::function<void()> then = std::exchange(_db_after_save, nullptr);
    if (!run || !_db_path || *_db_path != run->path)
        return;

    SavedList saved = take_in_save(run->snapshot, save, table->_files);
    // The state left behind holds as many records as the list: they go beside the window, once
    // a save that follows has copied the records. Freed meanwhile on another thread, they would
    // make every allocation of that copy wait for the allocator's lock, doubling its time.
    ReleasedList left;
    left.sync = std::exchange(_db_sync, std::make_shared<ListSyncState>(std::move(save.state)));
    left.files = std::move(run->snapshot.copies);
    const auto release = qScopeGuard([&left] { release_in_background(std::move(left)); });
    if (saved.merged && (saved.merged->from_disk > 0 || saved.merged->records != table->_files)) {
        _show_records(std::move(saved.merged->records));
        _update_status_bar();
    }
    if (std::exchange(_db_look_after_save, false) && !closing)
        QTimer::singleShot(0, this, [this] { _on_folder_changed(); });
    if (status_bar->currentMessage() == QString::fromUtf8(SAVING_MESSAGE))
        status_bar->clearMessage();
    if (!save.saved.ok) {
        _list_save_failed();
        // Close-down saves again at once and asks its own question.
        if (!closing)
            QMessageBox::critical(
                this, QStringLiteral("Erreur"),
                QStringLiteral("Sauvegarde impossible :\n%1").arg(save.saved.error));
        return;
    }
    // The marks are those of the records as handed over: a change made since stays unsaved.
    _db_saved = std::move(saved.marks);
    _list_saved(run->journal_sequence);
    const QString set_aside = !run->set_aside.isEmpty() ? run->set_aside : save.saved.backup;
    _show_saved(set_aside, save.saved.previous, save_note(save.saved));
    if (closing)
        return;
    if (again) {
        if (!_save_db())
            return;
        if (_db_saving()) {
            _db_after_save = std::move(then);
            return;
        }
    }
    if (then)
        then();
}

void MainWindow::_finish_list_save()
{
    if (!_db_save)
        return;
    const std::shared_ptr<ListSaveRun> run = _db_save;
    run->result.waitForFinished();
    if (run->result.resultCount() > 0)
        _take_in_save(run->result.takeResult());
}

void MainWindow::_wait_for_list_save()
{
    if (_db_save)
        _db_save->result.waitForFinished();
}
