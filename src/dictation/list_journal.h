#pragma once

#include "dictation_file.h"
#include "list_merge.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

// One record's changes not yet saved, as the recovery journal keeps them: which record (its
// path and creation time), its work data before the first of them, and what it is now.
struct JournalChange
{
    QString path;
    DateTime created;
    quint64 base = 0; // work_digest of the record before its first unsaved change
    bool removed = false;
    DictationStatus status = DictationStatus::TODO; // unless removed
    // A record this window added: its values now (the status above included); `base` unused.
    DictationFilePtr added;
};

// A digest of a record's work data (every value but the duration, as work_fingerprint) that
// stays the same from one run of the program to the next, as a journal needs; the merge's
// fingerprint is good for one run only.
quint64 work_digest(const DictationFile &record);

// Where the journal of the list file at `list_path` is kept: one file per list, under the
// user's state directory ($XDG_STATE_HOME, else ~/.local/state), in Quillory/journal.
QString journal_path(const QString &list_path);

// What the journal file at `file` holds for the list file at `list_path`, one change per
// record in the order they were first changed. A journal of another list, or one that cannot
// be read, holds nothing; a line a crash cut short is left out.
QList<JournalChange> read_journal(const QString &file, const QString &list_path);

// The records of a list opened after a crash, `current`, with the journal's changes taken in
// by the rules of a merge with another program's changes: the journal stands for the other
// program, its base for the list as it was before them. So a record the list file changed
// since keeps the list file's values. `from_disk` counts the records the journal changed.
ListMergeResult replay_journal(const QList<DictationFilePtr> &current,
                               const QList<JournalChange> &changes);

// The recovery journal of the open list: every change of its records not yet saved goes to a
// small per-user file, a line at a time, each written and flushed to disk on a thread of its
// own, so a crash or a power cut loses none of them and the window never waits on the disk.
// The file is rewritten in one piece (its changes, one line per record) when it has grown to
// many more lines than records changed, and removed once everything in it is saved.
class ListJournal
{
public:
    ListJournal();
    ~ListJournal(); // writes what is still waiting, then stops
    ListJournal(const ListJournal &) = delete;
    ListJournal &operator=(const ListJournal &) = delete;

    // From now on the changes noted are those of the list file at `list_path`, kept in `file`
    // (journal_path by default). Nothing is written until `resume`: what the file holds is
    // first read with `recovered`.
    void begin(const QString &list_path, const QString &file = QString());
    // What the file of the list begun holds, as read_journal gives it.
    QList<JournalChange> recovered();
    // The unsaved changes are `carried` (taken from the file) and those noted since `begin`:
    // the file is written anew with them, or removed when there are none.
    void resume(const QList<JournalChange> &carried);

    // `record`, shown with its new status, had `from` before.
    void note_status(const DictationFile &record, DictationStatus from);
    void note_added(const DictationFile &record);
    void note_removed(const DictationFile &record);

    // How many changes were noted so far.
    quint64 sequence() const { return _sequence; }
    // A save wrote every change up to `sequence`: the rest stay, or the file goes.
    void saved(quint64 sequence);
    // The unsaved changes are given up (the user quit without saving): the file goes.
    void discard();

    // Waits until what was handed to the writing thread is on disk.
    void flush();
    // The changes kept now, as the file holds them (one per record changed).
    QList<JournalChange> changes() const;
    QString file() const { return _file; }
    // How many lines the file holds now, its first included (0: no file).
    qsizetype lines() const { return _lines; }

    // The file is rewritten when it holds more lines than this, and twice the records changed.
    static constexpr qsizetype COMPACT_LINES = 256;

private:
    struct Step;
    struct Writer;

    void _note(const QString &key, Step step);
    void _append(const std::string &line);
    void _rewrite();

    std::unique_ptr<Writer> _writer;
    QString _list;
    QString _file;
    bool _held = false; // between begin and resume
    bool _active = false;
    quint64 _sequence = 0;
    qsizetype _lines = 0;
    // Each changed record's steps, in the order of its first change.
    QHash<QString, QList<Step>> _steps;
    QStringList _order;
};
