#include "bench_folder.h"

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <unistd.h>

bool run_in_private_home(char **argv)
{
    if (!qEnvironmentVariableIsEmpty("QUILLORY_BENCH_HOME"))
        return true;
    char home[] = "/tmp/quillory-bench-home-XXXXXX";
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
    QDir(qEnvironmentVariable("QUILLORY_BENCH_HOME")).removeRecursively();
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
