#include "bench_folder.h"

#include <QDir>
#include <QFile>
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
