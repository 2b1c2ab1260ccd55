#pragma once

#include "dictation_file.h"

#include <QList>
#include <QPair>
#include <QString>

// The name of the folder list file inside each opened folder.
inline constexpr const char *LIST_FILE_NAME = ".quillory.json";

// Which records a list holds and their statuses: the only things the program changes, so two
// equal marks mean there is nothing new to write.
using ListMarks = QList<QPair<DictationFilePtr, int>>;
ListMarks list_marks(const QList<DictationFilePtr> &files);

// The records as the list file holds them, in list order.
Json list_to_json(const QList<DictationFilePtr> &files);

struct ListReadResult
{
    bool ok = false;
    QList<DictationFilePtr> records; // usable elements whose audio file exists, in file order
    QString error;                   // the reader's or the system's description when !ok
};

// Reads a list file. Unusable elements and elements whose file is gone are left out; a file
// that cannot be opened or parsed, or whose top-level value is a number, a truth value or
// null, fails.
ListReadResult read_list_file(const QString &path);
// The records of an already parsed list file.
ListReadResult records_from_json(const Json &value);

// Writes the list whole, in the program's JSON layout.
bool write_list_file(const QString &path, const QList<DictationFilePtr> &files,
                     QString *error = nullptr);

// Renames whatever lies at `path` (file, directory or link) to a free name beside it that
// says it could not be read; `backup` receives the new path.
bool move_aside(const QString &path, QString *backup, QString *error = nullptr);
