#pragma once

#include "dictation_file.h"
#include "list_file.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Records are matched by path; a path listed twice is matched by its occurrence (the second
// a.wav of one list with the second a.wav of the other).
struct ListMergeResult
{
    QList<DictationFilePtr> records;
    // How many records the disk's side brought in, changed or removed here.
    int from_disk = 0;
};

// What a merge needs of a record as this window last read or wrote it: its path and a
// fingerprint of its work data (see work_fingerprint), not a copy of the record.
struct BaseRecord
{
    QString path;
    quint64 work = 0;
};

// A 64-bit fingerprint of the work data of a record: two records equal in their work data
// (every value but the duration, which a window fills in of its own accord) have the same
// one, and two that differ almost surely do not.
quint64 work_fingerprint(const DictationFile &record);
// Each record's path and fingerprint, in order.
QList<BaseRecord> base_of(const QList<DictationFilePtr> &records);

// One record both sides hold: `mine` takes `theirs` unless this window changed it
// (`changed_here`), keeping a duration only it knows; true when that changed `mine`.
bool settle_record(DictationFile &mine, const DictationFile &theirs, bool changed_here);

// Three-way merge of a folder list: `base` is the list as this window last read or wrote it,
// `mine` the window's list now, `disk` the list file's records now.
// - A record this window changed since `base` keeps this window's values; any other record
//   takes the disk's.
// - Records added on either side are kept. A record both sides added keeps this window's
//   values only when this window moved it on from "À faire"; otherwise the disk's.
// - A record removed on one side stays removed unless the other side changed it.
// The result keeps the disk's order; records only this window holds follow the record they
// followed here. Records of `mine` keep their objects (their values updated in place where
// the disk's win), so the table's rows, a pick in progress and the player keep pointing at
// them.
ListMergeResult merge_lists(const QList<BaseRecord> &base, const QList<DictationFilePtr> &mine,
                            const QList<DictationFilePtr> &disk);
// The same with the base as records; `base` must not share objects with `mine`.
ListMergeResult merge_lists(const QList<DictationFilePtr> &base,
                            const QList<DictationFilePtr> &mine,
                            const QList<DictationFilePtr> &disk);

// Deep copies, so a kept base does not follow later changes of the shared records.
QList<DictationFilePtr> copy_records(const QList<DictationFilePtr> &files);

// The hash of one element's text, as ListSyncState::elements keys it.
quint64 element_hash(QByteArrayView text);

// What this window last read or wrote of one list file. A list holds tens of thousands of
// records: this keeps what the next merge needs, not a second copy of them.
struct ListSyncState
{
    QList<BaseRecord> base;         // the records then read or written
    std::optional<ListStamp> known; // the file's bytes then; nothing when there was no file
    // Keyed by element_hash of its text, each element of `known` and the record it gave (null:
    // an element the reader drops), when known: a changed file is then read only where its
    // elements changed. Kept after a write only; after a read the first change is read whole.
    QHash<quint64, DictationFilePtr> elements;
    // How many elements `known` holds, when known (written here, or read whole).
    std::optional<qsizetype> known_count;
    // The file this window wrote `known` to, or read it from at opening, on a local disk:
    // while the list file is still that file, it holds `known` and is not read again to tell.
    std::optional<WrittenFile> own_file;
};

// Whether the list file at `path` is still the file `state` says this window wrote.
bool still_own_write(const QString &path, const ListSyncState &state);

// The text of each element of a top-level JSON array, in order; nothing when `text` is not
// an array this simple scanner can split (the full reader then decides).
std::optional<QList<QByteArray>> split_list_elements(const QByteArray &text);

// The records of list file text `now` of a list file in `list_folder`, as the list file reader
// gives them: elements whose text's element_hash is in `known` give a copy of their known
// record without being read again, the others are read. `elements` receives each element's
// hash and record, and `kept_list` those records in order (both kept apart from the result,
// which the caller may change), for the next time.
// Nothing when the text cannot be split, or an element cannot be read alone. `lookup` (the
// file system when null) tells which records' files are there.
std::optional<QList<DictationFilePtr>>
read_list_changes(const QByteArray &now, const QHash<quint64, DictationFilePtr> &known,
                  const QString &list_folder, QHash<quint64, DictationFilePtr> *elements = nullptr,
                  QList<DictationFilePtr> *kept_list = nullptr, FileLookup *lookup = nullptr);

// The bytes of the regular file at `path`, or nothing when there is none there (or it is not
// a regular file, or larger than a list file can sensibly be).
std::optional<QByteArray> read_list_bytes(const QString &path);

// Whether the list file is no longer what `state` last saw.
bool list_changed_outside(const QString &path, const ListSyncState &state,
                          std::optional<QByteArray> *now = nullptr);

// The records of the list file at `path`, whose bytes are `now`, read where they changed since
// `state`; `state` then describes them. Nothing when the file cannot be read. A record of
// `state` whose file is away for the moment is kept, not dropped as an opening drops it.
std::optional<QList<DictationFilePtr>> read_list_update(const QString &path, const QByteArray &now,
                                                        ListSyncState &state);

// Makes `state` describe list file text `bytes` and the records the reader took from it.
void remember_read(const QByteArray &bytes, const QList<DictationFilePtr> &records,
                   ListSyncState &state);
// The same from the stamp of those bytes, and how many elements they hold when known.
void remember_read(const ListStamp &stamp, const QList<DictationFilePtr> &records,
                   ListSyncState &state, std::optional<qsizetype> elements = std::nullopt);

// Makes `state` describe the list text just written, made of `records`. With
// `records_stay`, the caller never changes those records again: the state keeps them
// instead of copies. Without `elements`, it keeps none of the elements (see
// ListSyncState::elements): the next change of the file is then read whole.
// `base`, when given, is base_of(records), made already: it is moved into the state.
void remember_written(const ListText &text, const QList<DictationFilePtr> &records,
                      ListSyncState &state, bool records_stay = false, bool elements = true,
                      QList<BaseRecord> *base = nullptr);

struct MergedSave
{
    bool ok = false;
    QString error;                   // the system's description when !ok
    bool merged = false;             // the file had changed and was merged in
    int from_disk = 0;               // records the merge took from the file
    bool locked = false;             // the lock was held for the read-merge-write
    bool without_lock = false;       // another window or machine held it: saved without it
    int rounds = 0;                  // reads, merges and writes made (more when replaced)
    bool contested = false;          // replaced by another save after each of them
    QString backup;                  // where an unreadable list file was moved before writing
    QString previous;                // where a longer list it replaced was kept
    QList<DictationFilePtr> records; // the list written
};

// How often a save merges and writes again when the file changed right before its rename
// (without the lock) or was replaced right after it, before it gives up and says so.
inline constexpr int SAVE_ROUNDS = 4;
// How long a list file that could not be read is left before it is read once more: another
// client's write may still be arriving.
inline constexpr int TORN_READ_PAUSE_MS = 300;

// Saves `mine` to the list file at `path`, holding the list lock (at most `lock_timeout_ms`
// of waiting, then without it): when the file changed since `state`, its records are merged
// in first; a file there that cannot be read (twice, a moment apart) is moved aside, never
// overwritten. Without the lock, the file is checked right before the rename to be still the
// one merged with (size, modification time and bytes), and merged again when not. After the
// rename the file is read back (after the share's delay on a share): when another save
// replaced it meanwhile, its records are merged and the list written again, SAVE_ROUNDS times
// at most. On success `state` describes what was written.
// With `records_stay`, nobody changes the records written (those of `mine` and those read
// from the file) afterwards: see remember_written. With `closing` (the program's close-down,
// after which nothing is read again) the state left keeps no elements. `before_merge`, when
// given, is called once before a merge first changes records of `mine` in place.
MergedSave save_list_merged(const QString &path, ListSyncState &state,
                            const QList<DictationFilePtr> &mine, int lock_timeout_ms = 2000,
                            bool records_stay = false, bool closing = false,
                            const std::function<void()> &before_merge = {});

// What the user is told of how a successful save went, beyond its success: that it went ahead
// without the lock, or merged another machine's save made at the same moment. Empty when
// neither happened.
QString save_note(const MergedSave &saved);

// Called by each round of a save right before its rename (`renamed` false) and right after
// it: tests stand another machine's save in there.
extern std::function<void(int round, bool renamed)> list_save_interference;
