#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `data` as a whole: the bytes go to a new file beside it,
// which is flushed to disk and then renamed over the old one, so a crash or a full disk never
// leaves a truncated file behind. On failure the old file is untouched, `error` (when given)
// receives the system's description and false is returned.
bool write_file_atomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// Creates `dir` with all missing parents; an existing directory is no failure.
bool make_directories(const QString &dir, QString *error = nullptr);
