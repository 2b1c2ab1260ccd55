#pragma once

#include "list_open.h"

// At the program's end the system takes its memory back whole and at once; freeing a long
// list's hundreds of thousands of records one by one first holds the end up by a tenth of a
// second or more. Keeps `list` until the process ends, never freeing it: only for what is no
// longer needed once everything is written. Under the sanitizers, whose leak check would
// count it, it is freed at once instead. GUI thread.
void keep_until_exit(ReleasedList list);
