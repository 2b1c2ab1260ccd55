/*
 * Formats a millisecond position as bracketed text, counting negatives as zero: 3725999 gives
 * "[01:02:05]".
 */
#include "timestamp_text.h"

QString timestamp_text(qint64 ms)
{
    const qint64 seconds = ms > 0 ? ms / 1000 : 0;
    return QStringLiteral("[%1:%2:%3]")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
