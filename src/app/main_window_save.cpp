#include "dictation_table.h"
#include "foot_pedal_worker.h"
#include "list_file.h"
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
// Well within a frame.
qint64 MainWindow::save_copy_slice_ns = 6 * 1000 * 1000;

namespace {

const char *const SAVING_MESSAGE = "💾  Enregistrement de la liste…";

// At close-down the window is hidden and its records change no more: they are copied by
// several threads at once, in slices long enough to be worth starting them, still well
// within what the event loop may wait.
constexpr size_t CLOSE_COPY_THREADS = 8;
constexpr qint64 CLOSE_COPY_SLICE_NS = 16 * 1000 * 1000;

} // namespace

// A save under way: what the window handed over, and what comes back.
struct MainWindow::ListSaveRun
{
    QString path;
    std::optional<SnapshotTaking> taking; // while the records are being copied
    ListSnapshot snapshot;
    QString set_aside;            // where an unreadable list file went before this save
    quint64 journal_sequence = 0; // the changes noted when the snapshot was begun
    int lock_wait_ms = BACKGROUND_LOCK_WAIT_MS;
    bool closing = false;  // the close-down's
    bool launched = false; // handed to the pool thread
    QFuture<SnapshotSave> result;
};

void MainWindow::_start_list_save(const QString &set_aside, int lock_wait_ms)
{
    if (!_db_sync)
        _db_sync = std::make_shared<ListSyncState>();
    auto run = std::make_shared<ListSaveRun>();
    run->path = *_db_path;
    run->taking.emplace(table->_files, _db_last_snapshot ? *_db_last_snapshot : ListSnapshot());
    run->set_aside = set_aside;
    run->lock_wait_ms = lock_wait_ms;
    run->closing = _close_step != CloseStep::None;
    // Changes noted from here on may be copied or not: they stay in the journal either way.
    run->journal_sequence = _journal ? _journal->sequence() : 0;
    _db_save = run;
    status_bar->showMessage(QString::fromUtf8(SAVING_MESSAGE));
    _copy_for_save(run);
}

void MainWindow::_copy_for_save(const std::shared_ptr<ListSaveRun> &run)
{
    if (_db_save != run || !run->taking)
        return;
    const bool hidden = _close_step != CloseStep::None;
    if (!run->taking->copy_some(hidden ? std::max(save_copy_slice_ns, CLOSE_COPY_SLICE_NS)
                                       : save_copy_slice_ns,
                                hidden ? CLOSE_COPY_THREADS : 1)) {
        // The rest after the events waiting meanwhile.
        QTimer::singleShot(0, this, [this, run] { _copy_for_save(run); });
        return;
    }
    _launch_save(run);
}

void MainWindow::_launch_save(const std::shared_ptr<ListSaveRun> &run)
{
    run->snapshot = run->taking->take();
    run->taking.reset();
    auto promise = std::make_shared<QPromise<SnapshotSave>>();
    run->result = promise->future();
    run->launched = true;
    promise->start();
    // The pool thread gets copies only: the window's records and state stay the window's.
    QThreadPool::globalInstance()->start(
        [promise, path = run->path, state = *_db_sync, copies = run->snapshot.copies,
         live = run->snapshot.live, wait = run->lock_wait_ms, closing = run->closing]() mutable {
            promise->addResult(save_snapshot(path, std::move(state), copies, wait, live, closing));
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
    if (!run || !_db_path || *_db_path != run->path) {
        if (_close_step != CloseStep::None)
            QTimer::singleShot(0, this, [this] { _close_down_save(); });
        return;
    }

    SavedList saved = take_in_save(run->snapshot, save, table->_files);
    // The state left behind holds as many records as the list: they go beside the window, once
    // a save that follows has copied the records. Freed meanwhile on another thread, they would
    // make every allocation of that copy wait for the allocator's lock, doubling its time.
    ReleasedList left;
    left.sync = std::exchange(_db_sync, std::make_shared<ListSyncState>(std::move(save.state)));
    // Kept for the next save, whose unchanged records share these copies.
    if (const auto last = std::exchange(_db_last_snapshot,
                                        std::make_shared<ListSnapshot>(std::move(run->snapshot))))
        left.lists = {last->live, last->copies};
    const auto release = qScopeGuard([this, &left] {
        // At close-down the program's end follows, which takes it all back at once.
        if (_close_step != CloseStep::None && ends_program)
            _left_at_close.push_back(std::move(left));
        else
            release_in_background(std::move(left));
    });
    // Dropping the references the save holds takes longer than a frame on a long list.
    left.lists.push_back(std::move(save.saved.records));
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
        // Close-down saves again, or asks its own question.
        if (_close_step == CloseStep::AfterRunningSave)
            QTimer::singleShot(0, this, [this] { _close_down_save(); });
        else if (_close_step == CloseStep::Saving)
            _close_down_failed(save.saved.error);
        else if (!closing)
            QMessageBox::critical(
                this, QStringLiteral("Erreur"),
                QStringLiteral("Sauvegarde impossible :\n%1").arg(save.saved.error));
        return;
    }
    // The marks are those of the records as handed over: a change made since stays unsaved.
    left.marks = std::exchange(_db_saved, std::move(saved.marks));
    _list_saved(run->journal_sequence);
    const QString set_aside = !run->set_aside.isEmpty() ? run->set_aside : save.saved.backup;
    _show_saved(set_aside, save.saved.previous, save_note(save.saved));
    if (_close_step != CloseStep::None) {
        // Changes made while it ran are saved in turn before the program ends.
        if (_close_step == CloseStep::AfterRunningSave || !marks_match(table->_files, _db_saved))
            QTimer::singleShot(0, this, [this] { _close_down_save(); });
        else
            QTimer::singleShot(0, this, [this] { _close_down_done(); });
        return;
    }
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
    if (run->taking) {
        // The window waits for it all: the threads share it.
        run->taking->copy_some(-1, CLOSE_COPY_THREADS);
        _launch_save(run);
    }
    run->result.waitForFinished();
    if (run->result.resultCount() > 0)
        _take_in_save(run->result.takeResult());
}

void MainWindow::_wait_for_list_save()
{
    // One still being copied has nothing written yet.
    if (_db_save && _db_save->launched)
        _db_save->result.waitForFinished();
}

void MainWindow::_close_down_save()
{
    if (_close_step == CloseStep::None)
        return;
    if (_db_saving()) {
        _close_step = CloseStep::AfterRunningSave;
        return;
    }
    _close_step = CloseStep::Saving;
    QString failure;
    if (!_save_db(&failure, true)) {
        _close_down_failed(failure);
        return;
    }
    if (!_db_saving())
        _close_down_done();
}

void MainWindow::_close_down_failed(const QString &error)
{
    // Unsaved work is never thrown away without the user's say.
    show();
    switch (_ask_after_failed_save(error)) {
    case CloseChoice::Retry:
        _close_down_save();
        return;
    case CloseChoice::Quit:
        _discard_journal();
        _close_down_done();
        return;
    case CloseChoice::Cancel:
        _close_step = CloseStep::None;
        _closing = false;
        for (ReleasedList &left : std::exchange(_left_at_close, {}))
            release_in_background(std::move(left));
        return;
    }
}

void MainWindow::_close_down_done()
{
    _close_step = CloseStep::None;
    _close_saved = true;
    _closed_down = true;
    hide();
    FootPedalWorker::retire(_pedal_worker);
    _pedal_worker = nullptr;
    emit closed();
}
