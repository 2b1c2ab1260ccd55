#pragma once

#include "atomic_file.h"
#include "dictation_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The name of the folder list file inside each opened folder.
inline constexpr const char *LIST_FILE_NAME = ".quillory.json";

// Which records a list holds and their statuses: the only things the program changes, so two
// equal marks mean there is nothing new to write.
using ListMarks = QList<QPair<DictationFilePtr, int>>;
ListMarks list_marks(const QList<DictationFilePtr> &files);
// Whether list_marks(files) == marks, without making them.
bool marks_match(const QList<DictationFilePtr> &files, const ListMarks &marks);

// The records as the list file holds them, in list order.
Json list_to_json(const QList<DictationFilePtr> &files);

// The text of a list file: the bytes of write_json(list_to_json(files)), written straight from
// the records, and where each record's element lies in them.
struct ListText
{
    std::string bytes;
    QList<QPair<qsizetype, qsizetype>> elements; // offset and length, one per record
};
// How many threads lay out a long list's text at once, each a run of it (see in_runs).
inline constexpr size_t LIST_TEXT_THREADS = 8;
// The records are only read, by up to `threads` threads at once, while this thread waits.
ListText list_text(const QList<DictationFilePtr> &files, size_t threads = LIST_TEXT_THREADS);
// The same text, also handed to `sink` a piece at a time and in order, each as soon as it is
// laid out while the threads lay out the rest, so that it may be written meanwhile. A false
// from `sink` stops the laying out: what is returned then holds only what went before.
ListText list_text_to(const QList<DictationFilePtr> &files,
                      const std::function<bool(std::string_view)> &sink,
                      size_t threads = LIST_TEXT_THREADS);

struct ListReadResult
{
    bool ok = false;
    QList<DictationFilePtr> records; // usable elements whose audio file exists, in file order
    QString error;                   // the reader's or the system's description when !ok
    // How many elements the top-level array held, when it was one: a later save compares it
    // with its own count without reading the file again.
    std::optional<qsizetype> elements;
};

// Calls `work(from, to)` over runs that cover [0, n): on one thread for a short list, else
// on up to `threads` threads at once, returning when all are done. This thread takes the run
// from 0, and those no thread could be started for. Whatever `work` throws, on any thread,
// is thrown again here once all runs are done (the first only).
void in_runs(size_t n, size_t threads, const std::function<void(size_t, size_t)> &work);

// Which bytes a list file held: their length and a 64-bit hash of them.
struct ListStamp
{
    qint64 size = 0;
    quint64 hash = 0;
    bool operator==(const ListStamp &other) const = default;
};
ListStamp list_stamp(QByteArrayView bytes);

// How the list reader tells whether a record's audio file is there. The file system is asked
// for each record by default; a caller that lists the folder meanwhile knows most answers.
class FileLookup
{
public:
    virtual ~FileLookup() = default;
    // Called before the first question, once every record is made, on the reading thread.
    virtual void prepare() {}
    // Whether something is at `path`, following symbolic links; any thread may ask. A lookup
    // that holds the same text may put its own copy in `path`, so that the two share one.
    virtual bool find(QString &path) const = 0;
};

// Asks the file system; records of `list_folder` (when given) are looked up from that folder,
// which spares the system a walk along the whole path each.
class DiskLookup final : public FileLookup
{
public:
    explicit DiskLookup(const QString &list_folder = QString());
    ~DiskLookup() override;
    DiskLookup(const DiskLookup &) = delete;
    DiskLookup &operator=(const DiskLookup &) = delete;
    bool find(QString &path) const override { return exists(path); }
    bool exists(const QString &path) const;

private:
    QString _prefix;
    int _dir = -1;
};

// Reads a list file: a regular file of at most MAX_LIST_FILE_SIZE bytes, opened without
// blocking, holding no NUL byte. Unusable elements and elements whose file is gone are left out; a
// file that cannot be opened or parsed, or whose top-level value is a number, a truth value or
// null, fails. `stamp` receives the stamp of the bytes read, when they could be read. `lookup`
// (the file system when null) tells which files are there.
ListReadResult read_list_file(const QString &path, ListStamp *stamp = nullptr,
                              FileLookup *lookup = nullptr);

// Which reader reads a list file's text: the fastest that reads it exactly as the general
// one would, or the general one alone (which tests compare the fast one with).
enum class ListReader
{
    FASTEST,
    GENERAL
};
// Reads the text of a list file that lies in `list_folder`, as read_list_file does.
ListReadResult read_list_text(std::string text, const QString &list_folder,
                              ListReader reader = ListReader::FASTEST,
                              FileLookup *lookup = nullptr);
// The records of an already parsed list file. A record whose file is gone but whose name
// lies in `list_folder` (the list file's own folder, when given) is taken for that file.
ListReadResult records_from_json(const Json &value, const QString &list_folder = QString(),
                                 FileLookup *lookup = nullptr);

// Where the file a save replaced is kept when the save holds fewer records than it did.
inline constexpr const char *PREVIOUS_LIST_SUFFIX = ".precedente";
// The largest list file read, and written: what the program writes it always reads back. A
// record takes about 320 bytes, some 650 with long notes, so this holds 400,000 records at
// the least; the reader holds a list this long in memory a few times over while it reads.
inline constexpr qint64 MAX_LIST_FILE_SIZE = 256LL * 1024 * 1024;

// Writes the list whole, in the program's JSON layout; a text longer than MAX_LIST_FILE_SIZE
// is refused, with a message, and the file in place is left as it is. When the file it
// replaces holds more
// records, that file is first kept beside it under PREVIOUS_LIST_SUFFIX (`backup` receives
// its path). A file the user may not write is refused and left as it is (`read_only` set).
bool write_list_file(const QString &path, const QList<DictationFilePtr> &files,
                     QString *error = nullptr, QString *backup = nullptr,
                     bool *read_only = nullptr);

// What a save already holds of the list file it replaces, so that it is not read again.
struct ReplacedList
{
    QByteArray bytes;                  // its bytes, just read
    std::optional<qsizetype> elements; // how many elements they hold, when known
};
// write_list_text for the text of `files`, laid out while it is written (list_text_to), which
// `text` receives; on failure it may be incomplete.
bool write_list_records(const QString &path, const QList<DictationFilePtr> &files, ListText *text,
                        QString *error = nullptr, QString *backup = nullptr,
                        bool *read_only = nullptr, const ReplacedList *replaced = nullptr,
                        const BeforeRename &before_rename = {},
                        std::optional<WrittenFile> *written = nullptr);
// write_list_file for a text already made of `records` records; `replaced`, when given,
// describes the file there now. `before_rename` runs right before the new list is renamed
// into place (see write_file_atomically) and may stop it.
bool write_list_text(const QString &path, const ListText &text, qsizetype records,
                     QString *error = nullptr, QString *backup = nullptr, bool *read_only = nullptr,
                     const ReplacedList *replaced = nullptr, const BeforeRename &before_rename = {},
                     std::optional<WrittenFile> *written = nullptr);

// Renames whatever lies at `path` (file, directory or link) to a free name beside it that
// says it could not be read; `backup` receives the new path.
bool move_aside(const QString &path, QString *backup, QString *error = nullptr);

// Moves an unreadable list file aside (move_aside): through the user's own links the file they
// lead to, which the links then lead to no more; a link another user planted is itself moved,
// never what it leads to. Nothing there is no failure (`backup` stays empty), nor is a file
// whose bytes are `own_write` (the stamp of this program's last write of it), which is left
// in place for the save to replace.
bool set_list_aside(const QString &path, QString *backup, QString *error = nullptr,
                    const std::optional<ListStamp> &own_write = std::nullopt);
