#include "dictation_table.h"
#include "folder_tree.h"
