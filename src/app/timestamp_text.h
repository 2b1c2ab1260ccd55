#pragma once

#include <QString>

// The position as the typist marks it in a transcript: "[00:12:34]", hours always shown, in
// two digits or more; the milliseconds are dropped.
QString timestamp_text(qint64 ms);
