#pragma once

// CPU time of this process and of another, and a wait that costs none, for the playback
// benchmarks that set the program's playback CPU beside the mpv command's.
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QTimer>
#include <QtGlobal>
#include <sys/resource.h>
#include <unistd.h>

// The mpv command's CPU time is counted in clock ticks, a few dozen over 10 s: a longer window
// (QUILLORY_CPU_SECONDS) gives a finer ratio.
inline int cpu_measure_ms()
{
    const int seconds = qEnvironmentVariableIntValue("QUILLORY_CPU_SECONDS");
    return (seconds > 0 ? seconds : 10) * 1000;
}

inline double cpu_seconds_self()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double cpu_seconds_of(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

// Waits as the program's own event loop does, woken only by events. QTest::qWait polls every
// 10 ms, which would cost this process about a percent of a core and be counted as playback.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
