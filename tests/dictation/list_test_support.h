#pragma once

#include "list_file.h"

#include <QStringList>

// What the list file holds, as "name=STATUS" of each record read back, in order.
inline QStringList statuses_on_disk(const QString &list)
{
    QStringList out;
    for (const DictationFilePtr &f : read_list_file(list).records)
        out << f->filename() + QLatin1Char('=') + status_name(f->status);
    return out;
}
