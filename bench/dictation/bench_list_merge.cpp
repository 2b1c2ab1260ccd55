// Times a save of a 10,000-record list: today's plain write beside the merged save, once with
// the list file as this window left it and once after another program changed 100 records
// of it (while this window changed 100 others), both alone and from the window, where the
// merged records are shown again. Runs offscreen with a HOME of its own.

#include "bench_folder.h"
#include "dictation_table.h"
#include "folder_watch.h"
#include "list_file.h"
#include "list_merge.h"
#include "main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int FILES = 10000;
constexpr int CHANGED = 100;
constexpr int ROUNDS = 15;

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

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char *what, double ms, double reference)
{
    std::printf("%-58s %8.1f ms  x%.2f\n", what, ms, ms / reference);
}

// Another program's save: 100 records of the list on disk move on one status.
void change_on_disk(const QString &list, int round)
{
    ListReadResult disk = read_list_file(list);
    if (!disk.ok || disk.records.size() < FILES)
        std::abort();
    for (int i = 0; i < CHANGED; ++i) {
        DictationFile &f = *disk.records[(round * 37 + i * 97) % FILES];
        f.status = DictationStatus((int(f.status) + 1) % 4);
    }
    if (!write_list_file(list, disk.records))
        std::abort();
}

void change_here(const QList<DictationFilePtr> &files, int round)
{
    for (int i = 0; i < CHANGED; ++i) {
        DictationFile &f = *files[(round * 53 + i * 89 + 5) % FILES];
        f.status = DictationStatus((int(f.status) + 1) % 4);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (!run_in_private_home(argv))
        return 1;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QStringList recordings = make_recordings(dir.path(), FILES, {QStringLiteral("wav")});
    if (recordings.size() != FILES)
        return 1;
    const QString list = dir.filePath(QString::fromLatin1(LIST_FILE_NAME));

    // Display-free: the records as a window holds them.
    QList<DictationFilePtr> mine;
    for (const QString &path : recordings)
        mine.append(std::make_shared<DictationFile>(path));
    ListSyncState state;
    if (!save_list_merged(list, state, mine).ok)
        return 1;
    // The kinds of save take turns within each round, so a machine busy with other work
    // slows them alike.
    int round = 0;
    std::vector<double> plain, unchanged, merged, first;
    auto timed = [](std::vector<double> &into, const std::function<void()> &run) {
        QElapsedTimer t;
        t.start();
        run();
        into.push_back(double(t.nsecsElapsed()) / 1e6);
    };
    auto merged_save = [&] {
        const MergedSave saved = save_list_merged(list, state, mine);
        if (!saved.ok || !saved.merged)
            std::abort();
        mine = saved.records;
    };
    for (int i = 0; i < ROUNDS; ++i) {
        ListText text;
        timed(plain, [&] {
            text = list_text(mine);
            if (!write_list_text(list, text, mine.size()))
                std::abort();
        });
        remember_written(text, mine, state);
        change_here(mine, round++);
        timed(unchanged, [&] {
            if (!save_list_merged(list, state, mine).ok)
                std::abort();
        });
        change_on_disk(list, round);
        change_here(mine, round++);
        timed(merged, merged_save);
        // The first merge after the folder was opened: as the list was read.
        remember_read(*read_list_bytes(list), read_list_file(list).records, state);
        change_on_disk(list, round);
        change_here(mine, round++);
        timed(first, merged_save);
    }
    const double plain_ms = median(plain), unchanged_ms = median(unchanged),
                 merged_ms = median(merged), first_ms = median(first);

    // From the window: Ctrl+S, the merged records shown again in the table.
    MainWindow w;
    w.show();
    w._load_folder(dir.path());
    // A list this large is read beside the window: the saves begin once it is shown.
    while (w._db_reading())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // A list this large is saved beside the window: each save is timed until taken in.
    auto window_save = [&] {
        w._save_db();
        QCoreApplication::processEvents();
        while (w._db_saving())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    const double window_plain_ms =
        median_ms(window_save, [&] { change_here(w.table->_files, round++); });
    const double window_merged_ms = median_ms(window_save, [&] {
        change_on_disk(list, round);
        change_here(w.table->_files, round++);
    });
    std::vector<double> stalls;
    for (int i = 0; i < ROUNDS; ++i) {
        change_on_disk(list, round);
        change_here(w.table->_files, round++);
        stalls.push_back(longest_stall_ms([&] { w._save_db(); }, [&] { return w._db_saving(); },
                                          FolderWatch::SETTLE_MS + 1000));
    }
    const double merged_stall_ms = median(stalls);
    const double rebuild_ms = median_ms([&] {
        w.table->_refresh();
        QCoreApplication::processEvents();
    });

    std::printf("%d records, %d changed on each side, median of %d rounds; x = against the "
                "plain save\n",
                FILES, CHANGED, ROUNDS);
    report("plain save (serialise + atomic write, as before)", plain_ms, plain_ms);
    report("merged save, list file unchanged", unchanged_ms, plain_ms);
    report("merged save, list file changed by another program", merged_ms, plain_ms);
    report("merged save, the first after opening the list", first_ms, plain_ms);
    report("window Ctrl+S, list file unchanged", window_plain_ms, plain_ms);
    report("window Ctrl+S, changed file (merge + table rebuild)", window_merged_ms, plain_ms);
    report("  of which the table rebuild alone", rebuild_ms, plain_ms);
    report("window Ctrl+S, changed file: longest event-loop wait", merged_stall_ms, plain_ms);
    remove_private_home();
    return 0;
}
