#pragma once

#include "dictation_file.h"

#include <QList>
#include <QString>

// The records and settings the fault tests save, made the same way in the test and in its
// child process, so the test knows every byte of the old and of the new file.

// `count` records whose job number, author and status tell their generation.
inline QList<DictationFilePtr> fault_records(int count, int generation)
{
    QList<DictationFilePtr> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto rec = std::make_shared<DictationFile>(
            QStringLiteral("/srv/dictées/dossier %1/enregistrement-%2.wav").arg(i % 7).arg(i));
        rec->job_number = generation * 100000 + i;
        rec->author = QStringLiteral("Dr Lévy, génération %1").arg(generation).toStdString();
        rec->status = ALL_STATUSES[size_t((i + generation) % 4)];
        rec->created = DateTime{
            2026, 3, 1 + i % 28, i % 24, i % 60, (i * 7) % 60, i * 37 % 1000000, std::nullopt};
        rec->duration_s = 12.5 + i;
        rec->notes = "notes\nsur deux lignes";
        records.append(rec);
    }
    return records;
}

inline std::string fault_author(int generation)
{
    return QStringLiteral("Auteur de la génération %1").arg(generation).toStdString();
}
