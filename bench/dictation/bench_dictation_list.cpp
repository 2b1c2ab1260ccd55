// Times the dictation list on a folder of 10,000 audio files: opening it (scan and table
// fill), picking a record (status change and full rebuild), saving the list and reading it
// back, and the memory the records and rows take. Runs offscreen with a HOME of its own.

#include "dictation_table.h"
#include "list_file.h"
#include "main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int FILES = 10000;
constexpr int ROUNDS = 7;

long rss_kb()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double median_ms(const std::function<void()> &run, const std::function<void()> &prepare = {})
{
    std::vector<double> times;
    for (int i = 0; i < ROUNDS; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer t;
        t.start();
        run();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char *what, double ms)
{
    std::printf("%-52s %9.1f ms\n", what, ms);
}

} // namespace

int main(int argc, char **argv)
{
    // The settings path is fixed when the program starts, so a private HOME needs a restart.
    if (qEnvironmentVariableIsEmpty("QUILLORY_BENCH_HOME")) {
        char home[] = "/tmp/quillory-bench-home-XXXXXX";
        if (!mkdtemp(home))
            return 1;
        setenv("HOME", home, 1);
        setenv("QUILLORY_BENCH_HOME", home, 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        execv("/proc/self/exe", argv);
        return 1;
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    for (int i = 0; i < FILES; ++i) {
        QFile f(dir.filePath(QStringLiteral("dictee_%1.%2")
                                 .arg(i, 5, 10, QLatin1Char('0'))
                                 .arg(i % 2 ? QStringLiteral("wav") : QStringLiteral("DSS"))));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
    }

    MainWindow w;
    w.show();
    QCoreApplication::processEvents();
    malloc_trim(0);
    const long rss_before = rss_kb();
    w._load_folder(dir.path());
    QCoreApplication::processEvents();
    malloc_trim(0);
    const long rss_after = rss_kb();

    // Opening: scan, records, table fill (no list file yet).
    const double open_ms = median_ms([&] {
        w._load_folder(dir.path());
        QCoreApplication::processEvents(); // lets the view lay out the new rows
    });

    // Picking: the selection makes the window load the file, set the status and rebuild.
    int row = 0;
    const double pick_ms = median_ms([&] {
        w._next_file();
        QCoreApplication::processEvents();
        ++row;
    });
    const double rebuild_ms = median_ms([&] {
        w.table->_refresh();
        QCoreApplication::processEvents();
    });
    w.table->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
    const double sorted_rebuild_ms = median_ms([&] {
        w.table->_refresh();
        QCoreApplication::processEvents();
    });

    const QString list = dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
    const double save_ms = median_ms([&] { w._save_db(); });
    const double read_ms = median_ms([&] {
        const ListReadResult r = read_list_file(list);
        if (r.records.size() != FILES)
            std::abort();
    });
    const double reopen_ms = median_ms([&] {
        w._load_folder(dir.path());
        QCoreApplication::processEvents();
    });

    std::printf("%d files, median of %d rounds\n", FILES, ROUNDS);
    report("open folder (scan, tree, table fill)", open_ms);
    report("pick a record (load, status, full rebuild)", pick_ms);
    report("rebuild rows (_refresh)", rebuild_ms);
    report("rebuild rows sorted by name", sorted_rebuild_ms);
    report("save list (serialise + atomic write)", save_ms);
    report("read list back (parse + 10,000 existence tests)", read_ms);
    report("reopen folder from its list file", reopen_ms);
    std::printf("%-52s %9.0f KB (%.0f bytes per record)\n", "memory for records and rows",
                double(rss_after - rss_before), 1024.0 * double(rss_after - rss_before) / FILES);
    std::printf("list file size: %lld bytes\n", QFileInfo(list).size());
    QDir(qEnvironmentVariable("QUILLORY_BENCH_HOME")).removeRecursively();
    return 0;
}
