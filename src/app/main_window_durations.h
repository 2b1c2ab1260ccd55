#pragma once

#include "dictation_file.h"

#include <QList>

class DictationTable;

// Finds, off the GUI thread, the length of every record whose duration is 0 and shows it in
// the table as it arrives. A record read from a list file with another value keeps it.
// `new_list` drops what is still being looked up for the list shown before.
void fill_durations(DictationTable *table, const QList<DictationFilePtr> &records, bool new_list);
