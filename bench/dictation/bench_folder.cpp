/*
 * Restarts a benchmark under a throwaway home folder, fills folders with empty recordings and
 * times how long the event loop is held up. The environment carries the home's path across the
 * restart, so the second run knows itself by it and the removal finds the folder. The stall timing
 * needs a QCoreApplication to exist already.
 */
#include "bench_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr char HOME_PREFIX[] = "/tmp/quillory-bench-home-";

} // namespace

bool run_in_private_home(char **argv)
{
    if (!qEnvironmentVariableIsEmpty("QUILLORY_BENCH_HOME")) {
        // Once more at exit: a window destroyed after the last removal writes its files again.
        std::atexit(remove_private_home);
        return true;
    }
    // sizeof counts the terminating null, so 6 more leaves exact room for the X's that mkdtemp
    // replaces in place.
    char home[sizeof(HOME_PREFIX) + 6];
    std::snprintf(home, sizeof(home), "%sXXXXXX", HOME_PREFIX);
    if (!mkdtemp(home))
        return false;
    setenv("HOME", home, 1);
    setenv("QUILLORY_BENCH_HOME", home, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    execv("/proc/self/exe", argv);
    return false;
}

void remove_private_home()
{
    // Only a folder this benchmark made: the variable may come from outside.
    const QString home = qEnvironmentVariable("QUILLORY_BENCH_HOME");
    if (home.startsWith(QLatin1String(HOME_PREFIX)) && !home.contains(QLatin1String("/..")))
        QDir(home).removeRecursively();
}

QStringList make_recordings(const QString &folder, int count, const QStringList &suffixes)
{
    if (suffixes.isEmpty() || !QDir().mkpath(folder))
        return {};
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // With suffixes DSS and wav, i = 7 gives dictee_00007.wav, since 7 % 2 is 1.
        const QString path = QDir(folder).filePath(QStringLiteral("dictee_%1.%2")
                                                       .arg(i, 5, 10, QLatin1Char('0'))
                                                       .arg(suffixes[i % suffixes.size()]));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        paths.append(path);
    }
    return paths;
}

double longest_stall_ms(const std::function<void()> &act, const std::function<bool()> &busy,
                        int tail_ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), worst = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // The gap between two ticks covers whatever ran between them: ticks at 10 ms and 75 ms
        // around act count as 65 ms.
        worst = std::max(worst, now - last);
        last = now;
    });
    probe.start();
    bool done = false;
    QTimer::singleShot(0, [&] {
        act();
        done = true;
    });
    QElapsedTimer after;
    // done is tested first, so busy is not asked before act has run; an idle window would
    // otherwise end the wait at once.
    while (!done || busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    after.start();
    while (after.elapsed() < tail_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    probe.stop();
    return double(worst) / 1e6;
}
