#include "dictation_model.h"
#include "dictation_table.h"
#include "list_file.h"
#include "list_journal.h"
#include "list_lock.h"
#include "list_open.h"
#include "list_snapshot.h"
#include "main_window.h"
#include "main_window_durations.h"
#include "native_path.h"

#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QPromise>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>
#include <sys/stat.h>
#include <utility>

// What opening a folder's list gives the window: the list, and its rows' widths measured
// beside the window too.
struct OpenedView
{
    OpenedList list;
    RowWidths widths;
    RowOrder order;
};

namespace {

const char *const READING_MESSAGE = "Lecture de la liste…";
const char *const SCANNING_MESSAGE = "Lecture du dossier…";

// Takes away the message of a read or scan beside the window, if it is still the one shown.
void clear_reading_message(QStatusBar *bar)
{
    const QString shown = bar->currentMessage();
    if (shown == QString::fromUtf8(READING_MESSAGE) || shown == QString::fromUtf8(SCANNING_MESSAGE))
        bar->clearMessage();
}

// With `sort_column` above 0, the rows are also put in that column's order beside the window.
OpenedView read_opened(const QString &folder, const QString &list, const Json &author,
                       int sort_column = -1, Qt::SortOrder direction = Qt::AscendingOrder)
{
    OpenedView view;
    view.list = open_list(folder, list, author);
    view.widths = DictationModel::measure_rows(view.list.records);
    if (sort_column > 0)
        view.order = DictationModel::order_rows(view.list.records, sort_column, direction);
    return view;
}

// Whether anything at all lies at `path`, a dangling link included.
bool anything_at(const QString &path)
{
    struct stat st = {};
    return ::lstat(path_to_bytes(path).constData(), &st) == 0;
}

// Whether a save of the list file at `path` may have to wait for its lock.
bool lock_may_wait(const QString &path)
{
    return ListLock::on_shared_file_system(path) || anything_at(ListLock::lock_path(path));
}

} // namespace

bool MainWindow::_saves_beside_window() const
{
    return _db_path && (table->_files.size() > background_save_records || lock_may_wait(*_db_path));
}

bool MainWindow::_save_db(QString *failure, bool beside)
{
    if (!_db_path)
        return true;
    // Nothing of the list is here yet to be written: the save is made when it arrives.
    if (_db_reading()) {
        _db_save_on_arrival = true;
        return true;
    }
    // One save at a time: one asked for while another runs beside the window follows it with
    // what the list holds then; a caller that needs the outcome now waits for it first.
    if (_db_saving()) {
        if (!failure) {
            _db_save_again = true;
            return true;
        }
        _finish_list_save();
    }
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
        QString error;
        if (!set_list_aside(*_db_path, &set_aside, &error,
                            _db_sync ? _db_sync->known : std::nullopt))
            return report(error);
        _db_unreadable = false;
    }

    // A large list, or a lock that may have to be waited for (a share, where it is read back
    // after a pause; a lock file there already): saved beside the window.
    if ((!failure || beside) && _saves_beside_window()) {
        // The close-down waits for the lock as long as a save made at once would.
        _start_list_save(set_aside, beside ? CLOSE_LOCK_WAIT_MS : BACKGROUND_LOCK_WAIT_MS);
        return true;
    }

    QString error;
    QString previous;
    const quint64 noted = _journal ? _journal->sequence() : 0;
    QString note;
    if (!_write_db_merged(&error, &set_aside, &previous, &note))
        return report(error);
    _db_saved = list_marks(table->_files);
    _list_saved(noted);
    _show_saved(set_aside, previous, note);
    return true;
}

void MainWindow::_show_saved(const QString &set_aside, const QString &previous, const QString &note)
{
    if (!note.isEmpty() && set_aside.isEmpty() && previous.isEmpty()) {
        status_bar->showMessage(QStringLiteral("✅  Liste sauvegardée. ") + note, 10000);
        return;
    }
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
}

qint64 MainWindow::background_read_bytes = 1024 * 1024;
// The directory's own size grows with its entries on the usual file systems: some 2,000 to
// 3,000 recordings take 64 KiB on ext4 or tmpfs.
qint64 MainWindow::background_scan_bytes = 64 * 1024;

void MainWindow::_load_db()
{
    if (!_db_path)
        return;
    const QString list = *_db_path;
    const QString folder = QFileInfo(list).path();
    const Json author = _settings.get(QStringLiteral("general.author"), "");
    const quint64 generation = ++_db_read_generation;
    const std::optional<FileIdentity> file = file_identity(list);
    // Without a list file the folder is scanned instead, which for a large folder also takes
    // longer than the window may wait.
    const std::optional<FileIdentity> scanned = file ? std::nullopt : file_identity(folder);
    if (file ? file->size <= background_read_bytes
             : !scanned || scanned->size <= background_scan_bytes) {
        // Read in less than a frame: at once.
        _show_opened(read_opened(folder, list, author), generation);
        return;
    }

    // The folder left goes now; the table holds what is added until the list arrives.
    ReleasedList left;
    left.files = std::exchange(table->_files, {});
    table->load_files({});
    fill_durations(table, {}, true);
    left.marks = std::exchange(_db_saved, ListMarks());
    left.sync = std::exchange(_db_sync, nullptr);
    if (const auto last = std::exchange(_db_last_snapshot, nullptr))
        left.lists = {last->live, last->copies};
    left.audio = std::exchange(_db_folder_audio, {});
    ++_db_look_generation;
    release_in_background(std::move(left));
    auto promise = std::make_shared<QPromise<OpenedView>>();
    _db_read = std::make_shared<QFuture<OpenedView>>(promise->future());
    promise->start();
    _db_save_on_arrival = false;
    _update_status_bar();
    status_bar->showMessage(QString::fromUtf8(file ? READING_MESSAGE : SCANNING_MESSAGE));

    const int sort_column = table->sort_column();
    const Qt::SortOrder direction = table->sort_order();
    QThreadPool::globalInstance()->start([promise, folder, list, author, sort_column, direction] {
        promise->addResult(read_opened(folder, list, author, sort_column, direction));
        promise->finish();
    });
    auto *watcher = new QFutureWatcher<OpenedView>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        QFuture<OpenedView> future = watcher->future();
        // Already taken when the window could not wait for it.
        if (future.isValid() && future.resultCount() > 0)
            _show_opened(future.takeResult(), generation);
    });
    watcher->setFuture(*_db_read);
}

void MainWindow::_show_opened(OpenedView view, quint64 generation)
{
    OpenedList &opened = view.list;
    if (generation != _db_read_generation) {
        // A later opening or the close-down took over: its records go without holding the
        // window up.
        release_in_background({std::move(opened.records),
                               std::move(opened.marks),
                               std::make_shared<ListSyncState>(std::move(opened.sync)),
                               std::move(opened.folder_audio),
                               {}});
        return;
    }
    // Files added while the list was read join it, as if added just after.
    const QList<DictationFilePtr> added = _db_reading() ? table->_files : QList<DictationFilePtr>();
    const bool save = std::exchange(_db_save_on_arrival, false);
    const bool was_reading = _db_reading();
    _db_read.reset();
    if (was_reading)
        clear_reading_message(status_bar);
    if (opened.outcome == OpenedList::Outcome::UNREADABLE) {
        // The list file is reported and kept; the folder's recordings are listed meanwhile,
        // as for a folder that has none.
        _db_unreadable = true;
        QMessageBox::warning(this, QStringLiteral("Erreur"),
                             QStringLiteral("Impossible de lire la liste :\n%1").arg(opened.error));
        // The box ran the event loop: another folder may have been opened meanwhile.
        if (generation != _db_read_generation)
            return;
    } else if (opened.outcome == OpenedList::Outcome::READ) {
        _db_unreadable = false;
    }

    ReleasedList left;
    left.files = table->_files;
    table->load_files(std::move(opened.records), &view.widths, &view.order);
    // The marks hold the last references to the folder left: its records go elsewhere.
    left.marks = std::exchange(_db_saved, std::move(opened.marks));
    left.sync = std::exchange(_db_sync, std::make_shared<ListSyncState>(std::move(opened.sync)));
    if (const auto last = std::exchange(_db_last_snapshot, nullptr))
        left.lists = {last->live, last->copies};
    left.audio = std::exchange(_db_folder_audio, std::move(opened.folder_audio));
    for (const DictationFilePtr &rec : added)
        table->add_file(rec);
    // What a run that ended without saving left in the journal comes back now.
    _recover_journal();
    const QString folder = QFileInfo(*_db_path).path();
    _watch_folder(folder);
    // Written by another program since it was read: the next look merges.
    if (opened.outcome == OpenedList::Outcome::READ &&
        (!opened.current || file_identity(*_db_path) != opened.identity))
        QTimer::singleShot(0, this, [this] { _on_folder_changed(); });
    fill_durations(table, table->_files, true);
    release_in_background(std::move(left));
    _update_status_bar();
    if (save)
        _save_db();
}

bool MainWindow::_settle_list_read()
{
    if (!_db_reading())
        return false;
    if (!table->_files.isEmpty() || _db_save_on_arrival) {
        _finish_list_read();
        return false;
    }
    ++_db_read_generation;
    _db_read.reset();
    clear_reading_message(status_bar);
    return true;
}

void MainWindow::_finish_list_read()
{
    if (!_db_reading())
        return;
    const std::shared_ptr<QFuture<OpenedView>> read = _db_read;
    read->waitForFinished();
    if (read->isValid() && read->resultCount() > 0)
        _show_opened(read->takeResult(), _db_read_generation);
}
