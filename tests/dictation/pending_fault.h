#pragma once

#include <QTest>

// A fault test whose behaviour is still being mended: skipped, with the condition it waits
// for, unless QUILLORY_RUN_PENDING is set (which shows whether the mending has landed).
#define SKIP_UNTIL_MENDED(condition)                                                               \
    do {                                                                                           \
        if (!qEnvironmentVariableIsSet("QUILLORY_RUN_PENDING"))                                    \
            QSKIP("waits until " condition);                                                       \
    } while (0)
