#include "dictation_table.h"
#include "list_file.h"
#include "list_journal.h"
#include "main_window.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

// Three seconds: a colleague's window looks at the folder every second, so a pick shows
// there as "En cours" within about four, long before anyone else could pick the same
// dictation; and the typist's quick run of changes (a pick, then next, next with the pedal)
// is over by then and makes one save instead of one each.
int MainWindow::autosave_delay_ms = 3000;

void MainWindow::_begin_journal()
{
    if (!_journal || !_db_path)
        return;
    // One folder reached by two path texts (a link to it) keeps one journal.
    const QFileInfo list(*_db_path);
    const QString folder = QFileInfo(list.path()).canonicalFilePath();
    _journal->begin(folder.isEmpty() ? list.absoluteFilePath()
                                     : join_path(folder, list.fileName()));
}

void MainWindow::_recover_journal()
{
    if (!_journal)
        return;
    const QList<JournalChange> found = _journal->recovered();
    int taken = 0;
    if (!found.isEmpty()) {
        ListMergeResult merged = replay_journal(table->_files, found);
        taken = merged.from_disk;
        if (taken > 0)
            _show_records(std::move(merged.records));
    }
    // Still unsaved: kept in the journal until a save writes them.
    _journal->resume(found);
    if (taken == 0)
        return;
    status_bar->showMessage(
        taken == 1 ? QStringLiteral("1 changement non enregistré a été repris.")
                   : QStringLiteral("%1 changements non enregistrés ont été repris.").arg(taken),
        15000);
    _schedule_autosave();
}

void MainWindow::_note_status(const DictationFilePtr &record, DictationStatus from)
{
    if (!_journal || !record || record->status == from)
        return;
    _journal->note_status(*record, from);
    _schedule_autosave();
}

void MainWindow::_note_added(const QList<DictationFilePtr> &records)
{
    if (!_journal || records.isEmpty())
        return;
    for (const DictationFilePtr &rec : records)
        _journal->note_added(*rec);
    _schedule_autosave();
}

void MainWindow::_note_removed(const DictationFilePtr &record)
{
    if (!_journal || !record)
        return;
    _journal->note_removed(*record);
    _schedule_autosave();
}

void MainWindow::_list_saved(quint64 sequence)
{
    _autosave_paused = false;
    if (_journal)
        _journal->saved(sequence);
}

void MainWindow::_list_save_failed()
{
    // Its message was shown; the next change does not bring the same one back every few
    // seconds. Ctrl+S still tries, and once a save succeeds the automatic one resumes.
    _autosave_paused = true;
}

void MainWindow::_discard_journal()
{
    if (_journal)
        _journal->discard();
}

void MainWindow::_schedule_autosave()
{
    if (_autosave_paused || !_db_path ||
        !json_truth(_settings.get(QStringLiteral("general.auto_save"), false)))
        return;
    if (!_autosave_timer) {
        _autosave_timer = new QTimer(this);
        _autosave_timer->setSingleShot(true);
        connect(_autosave_timer, &QTimer::timeout, this, &MainWindow::_autosave);
        _autosave_burst = std::make_unique<QElapsedTimer>();
    }
    // Each change moves the save back, so a burst makes one; but a typist who never pauses
    // still gets one every AUTOSAVE_LONGEST_MS.
    if (!_autosave_timer->isActive())
        _autosave_burst->start();
    const qint64 left = AUTOSAVE_LONGEST_MS - _autosave_burst->elapsed();
    _autosave_timer->start(int(std::clamp<qint64>(left, 0, autosave_delay_ms)));
}

void MainWindow::_autosave()
{
    if (!_db_path || _closing || _autosave_paused)
        return;
    if (list_marks(table->_files) == _db_saved && !_db_reading())
        return;
    // The same road as Ctrl+S: merged with other windows' changes, beside the window when
    // the list is large, one at a time.
    if (!_save_db())
        _list_save_failed();
}
