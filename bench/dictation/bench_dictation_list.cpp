// The dictation list at 1,000, 10,000 and 50,000 recordings, each row beside its reference
// in the same run: reopening a folder from its list file against scanning the same folder,
// the longest wait of the event loop while a folder reopens, the memory the records and rows
// take beyond the empty window, a pick (status change and row update) against one frame, and
// the longest wait of the event loop during Ctrl+S, once and twice in a row.
// Runs offscreen with a HOME of its own. Usage: bench_dictation_list [largest size]

#include "bench_folder.h"
#include "dictation_table.h"
#include "folder_watch.h"
#include "list_file.h"
#include "main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ROUNDS = 5;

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

long settled_rss_kb()
{
    QCoreApplication::processEvents();
    malloc_trim(0);
    return rss_kb();
}

// The bytes the allocator has handed out and not had back, over all its arenas: unlike the
// resident size, not lowered by memory that earlier lists left free in arenas of other threads.
double heap_in_use_bytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

ino_t inode_of(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

double median_ms(const std::function<void()> &run, int rounds = ROUNDS)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Lets the event loop run until the window has shown the list it reads and written the one
// it saves, if any, and has nothing left to do.
void settle(const MainWindow *w = nullptr)
{
    while (w && (w->_db_reading() || w->_db_saving()))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

struct Row
{
    int files = 0;
    double scan_ms = 0, reopen_ms = 0, read_ms = 0, stall_ms = 0, pick_ms = 0, menu_ms = 0,
           save_ms = 0, sorted_reopen_ms = 0, sorted_stall_ms = 0, save_stall_ms = 0,
           save_written_ms = 0, save_twice_stall_ms = 0, sort_name_ms = 0, sort_slowest_ms = 0,
           scan_stall_ms = 0;
    int sort_slowest_column = 0;
    double bytes_per_record = 0, heap_per_record = 0;
    qint64 list_bytes = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (!run_in_private_home(argv))
        return 1;
    QApplication app(argc, argv);
    const int largest = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 50000;
    std::vector<int> sizes;
    for (int n : {1000, 10000, 50000})
        if (n <= largest)
            sizes.push_back(n);

    QTemporaryDir root;
    MainWindow w;
    w.show();
    settle();
    const QString empty_folder = root.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty_folder);
    w._load_folder(empty_folder); // the window with a folder open, none of its records
    settle();
    const long empty_window_kb = settled_rss_kb();

    std::vector<Row> rows;
    for (int n : sizes) {
        Row r;
        r.files = n;
        const QString folder = root.filePath(QStringLiteral("f%1").arg(n));
        if (make_recordings(folder, n, {QStringLiteral("DSS"), QStringLiteral("wav")}).size() != n)
            return 1;
        const QString list = QDir(folder).filePath(QString::fromLatin1(LIST_FILE_NAME));

        // Scanning: no list file yet.
        r.scan_ms = median_ms([&] {
            w._load_folder(folder);
            settle(&w);
        });
        r.scan_stall_ms = longest_stall_ms([&] { w._load_folder(folder); },
                                           [&] { return w._db_reading() || w._db_saving(); });
        // Ctrl+S from the event loop: its longest wait, and the time until the new file is in
        // place (its rename done, seen as a new inode), a save beside the window included.
        {
            std::vector<double> stalls, written;
            for (int i = 0; i < ROUNDS; ++i) {
                QElapsedTimer since;
                ino_t before = 0;
                double at = -1;
                auto look = [&] {
                    if (at < 0 && inode_of(list) != before)
                        at = double(since.nsecsElapsed()) / 1e6;
                };
                stalls.push_back(longest_stall_ms(
                    [&] {
                        before = inode_of(list);
                        since.start();
                        w._save_db();
                        look();
                    },
                    [&] {
                        look();
                        return w._db_saving();
                    },
                    // The save's own write wakes the folder watch, whose look follows.
                    FolderWatch::SETTLE_MS + 1000));
                look();
                written.push_back(at);
            }
            std::sort(stalls.begin(), stalls.end());
            std::sort(written.begin(), written.end());
            r.save_stall_ms = stalls[stalls.size() / 2];
            r.save_written_ms = written[written.size() / 2];
        }
        // Ctrl+S twice in a row: the second press comes while the first save runs, and its
        // save follows the first one's end.
        {
            std::vector<double> stalls;
            for (int i = 0; i < ROUNDS; ++i)
                stalls.push_back(longest_stall_ms(
                    [&] {
                        w._save_db();
                        w._save_db();
                    },
                    [&] { return w._db_saving(); }, FolderWatch::SETTLE_MS + 1000));
            std::sort(stalls.begin(), stalls.end());
            r.save_twice_stall_ms = stalls[stalls.size() / 2];
        }
        r.save_ms = median_ms([&] {
            w._save_db();
            while (w._db_saving())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        });
        r.list_bytes = QFileInfo(list).size();
        r.read_ms = median_ms([&] {
            if (read_list_file(list).records.size() != n)
                std::abort();
        });
        r.reopen_ms = median_ms([&] {
            w._load_folder(folder);
            settle(&w);
        });
        if (w.table->_files.size() != n)
            std::abort();
        r.stall_ms = longest_stall_ms([&] { w._load_folder(folder); },
                                      [&] { return w._db_reading() || w._db_saving(); });

        // Memory: from the window with no records (measured again here, since playing the
        // picks of a smaller folder grows the media back-end's own memory) to this folder
        // reopened from its list file.
        w._load_folder(empty_folder);
        settle();
        // What the folder left let go of on worker threads is gone first.
        QThreadPool::globalInstance()->waitForDone();
        const long before_kb = settled_rss_kb();
        const double heap_before = heap_in_use_bytes();
        w._load_folder(folder);
        // The lengths of the files are looked up beside the window: let that end first.
        QElapsedTimer lookups;
        lookups.start();
        while (lookups.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        r.bytes_per_record = 1024.0 * double(settled_rss_kb() - before_kb) / n;
        r.heap_per_record = (heap_in_use_bytes() - heap_before) / n;

        // A click on each column title, up and down: the rows in their new order, drawn.
        for (int column = 0; column < 8; ++column) {
            const double ms = median_ms(
                [&, up = true]() mutable {
                    w.table->horizontalHeader()->setSortIndicator(column, up ? Qt::AscendingOrder
                                                                             : Qt::DescendingOrder);
                    up = !up;
                    QCoreApplication::processEvents();
                },
                4);
            if (column == 1)
                r.sort_name_ms = ms;
            if (ms > r.sort_slowest_ms) {
                r.sort_slowest_ms = ms;
                r.sort_slowest_column = column;
            }
        }
        // Picks: the next command selects a row, the window loads it, marks it in progress and
        // updates the table; then a status change from the context menu's path.
        w.table->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
        settle();
        r.pick_ms = median_ms(
            [&] {
                w._next_file();
                QCoreApplication::processEvents();
            },
            9);
        int k = 0;
        r.menu_ms = median_ms(
            [&] {
                const DictationFilePtr rec = w.table->record_at(k++ % 7);
                w.table->_on_menu_choice(rec, DictationTable::MENU_STATUS + k % 4);
                QCoreApplication::processEvents();
            },
            9);
        r.sorted_reopen_ms = median_ms([&] {
            w._load_folder(folder);
            settle(&w);
        });
        r.sorted_stall_ms = longest_stall_ms([&] { w._load_folder(folder); },
                                             [&] { return w._db_reading() || w._db_saving(); });
        w.table->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
        w._load_folder(empty_folder);
        settle();
        rows.push_back(r);
    }

    std::printf("dictation list, median of %d rounds (picks of 9)\n", ROUNDS);
    std::printf("%-44s %10s %10s  %s\n", "what", "Quillory", "reference", "reference is");
    for (const Row &r : rows) {
        std::printf("-- %d recordings (list file %lld bytes)\n", r.files, r.list_bytes);
        // The goal is set at 50,000 recordings; below, the scan is shown beside for scale.
        std::printf("%-44s %7.1f ms %7.1f ms  the same folder scanned%s\n",
                    "reopen from the list file", r.reopen_ms, r.scan_ms,
                    r.files == 50000 ? " (goal: no slower, < 300 ms)" : "");
        std::printf("%-44s %7.1f ms %7.1f ms  one event-loop wait allowed\n",
                    "longest event-loop wait while reopening", r.stall_ms, 50.0);
        std::printf("%-44s %7.1f ms %7.1f ms  one event-loop wait allowed\n",
                    "  the same, scanning (no list file yet)", r.scan_stall_ms, 50.0);
        std::printf("%-44s %7.0f B  %7.0f B   1 KB a record beyond the empty window\n",
                    "memory a record after reopening", r.bytes_per_record, 1024.0);
        std::printf("%-44s %7.0f B  %7.0f B   the same, as heap in use\n",
                    "  heap in use a record after reopening", r.heap_per_record, 1024.0);
        std::printf("%-44s %7.1f ms %7.1f ms  one frame\n", "pick (next), status, row update",
                    r.pick_ms, 16.0);
        std::printf("%-44s %7.1f ms %7.1f ms  one frame\n", "status change from the menu",
                    r.menu_ms, 16.0);
        std::printf("%-44s %7.1f ms %7.1f ms  one frame (no goal set)\n",
                    "sort by name (a click on its title)", r.sort_name_ms, 16.0);
        std::printf("%-44s %7.1f ms %7.1f ms  one frame (no goal set); column %d\n",
                    "  slowest column title click", r.sort_slowest_ms, 16.0, r.sort_slowest_column);
        std::printf("%-44s %7.1f ms\n", "  of which reading the list file alone", r.read_ms);
        std::printf("%-44s %7.1f ms\n", "reopen with the rows sorted by name", r.sorted_reopen_ms);
        std::printf("%-44s %7.1f ms %7.1f ms  one event-loop wait allowed\n",
                    "  longest wait, rows sorted by name", r.sorted_stall_ms, 50.0);
        std::printf("%-44s %7.1f ms\n", "  saving the whole list (Ctrl+S)", r.save_ms);
        std::printf("%-44s %7.1f ms %7.1f ms  one event-loop wait allowed\n",
                    "  longest event-loop wait during Ctrl+S", r.save_stall_ms, 50.0);
        std::printf("%-44s %7.1f ms\n", "  Ctrl+S to the new file in place", r.save_written_ms);
        std::printf("%-44s %7.1f ms %7.1f ms  one event-loop wait allowed\n",
                    "  longest wait, Ctrl+S twice in a row", r.save_twice_stall_ms, 50.0);
    }
    std::printf("empty window: %ld KB resident\n", empty_window_kb);
    remove_private_home();
    return 0;
}
