#pragma once

#include "dictation_table.h"
#include "main_window.h"

// The window's record for the file named `name`, or null.
inline DictationFilePtr record_named(const MainWindow &w, const QString &name)
{
    for (const DictationFilePtr &f : w.table->_files)
        if (f->filename() == name)
            return f;
    return nullptr;
}
