// Times the recovery journal's cost per status change on the GUI thread (goal: under 1 ms),
// beside what writing and flushing each change on that thread would cost, and a status change
// in a window of 10,000 recordings with and without the journal. Runs offscreen with a HOME
// of its own.

#include "bench_folder.h"
#include "dictation_table.h"
#include "list_file.h"
#include "list_journal.h"
#include "main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int FILES = 10000;
constexpr int CHANGES = 2000;

struct Spread
{
    double median = 0, p99 = 0, worst = 0;
};

Spread spread(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 99 / 100], times.back()};
}

void report(const char *what, const Spread &s)
{
    std::printf("%-62s %8.3f %8.3f %8.3f ms\n", what, s.median, s.p99, s.worst);
}

// `change(i)` timed CHANGES times, on this thread.
Spread timed(const std::function<void(int)> &change)
{
    std::vector<double> times;
    times.reserve(CHANGES);
    for (int i = 0; i < CHANGES; ++i) {
        QElapsedTimer t;
        t.start();
        change(i);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return spread(times);
}

DictationStatus next_status(const DictationFile &f)
{
    return DictationStatus((int(f.status) + 1) % 4);
}

} // namespace

int main(int argc, char **argv)
{
    // The journal goes under the private HOME, never the state directory of the user running
    // the benchmark.
    ::unsetenv("XDG_STATE_HOME");
    if (!run_in_private_home(argv))
        return 1;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QStringList recordings = make_recordings(dir.path(), FILES, {QStringLiteral("wav")});
    if (recordings.size() != FILES)
        return 1;
    const QString list = dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
    QList<DictationFilePtr> records;
    for (const QString &path : recordings)
        records.append(std::make_shared<DictationFile>(path));

    std::printf("%d status changes over %d records; median, 99th percentile and worst, on the "
                "calling (GUI) thread\n",
                CHANGES, FILES);
    std::printf("%-62s %8s %8s %8s\n", "", "median", "p99", "worst");

    // The reference: each change's line written and flushed to disk on the GUI thread.
    {
        const QByteArray file = dir.filePath(QStringLiteral("inline.jsonl")).toLocal8Bit();
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return 1;
        const std::string line(260, 'x');
        report("reference: append + fdatasync on the GUI thread", timed([&](int) {
                   if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
                       std::abort();
                   ::fdatasync(fd);
               }));
        ::close(fd);
    }

    for (const bool long_notes : {false, true}) {
        ListJournal journal;
        journal.begin(list, dir.filePath(long_notes ? QStringLiteral("long.jsonl")
                                                    : QStringLiteral("short.jsonl")));
        journal.resume({});
        if (long_notes)
            for (const DictationFilePtr &f : std::as_const(records))
                f->notes = std::string(10000, 'n');
        const Spread s = timed([&](int i) {
            DictationFile &f = *records[(i * 7919) % FILES];
            const DictationStatus from = f.status;
            f.status = next_status(f);
            journal.note_status(f, from);
        });
        report(long_notes ? "journal, records with 10 kB of notes" : "journal, records as made", s);
        QElapsedTimer t;
        t.start();
        journal.flush();
        std::printf("%-62s %8.1f ms (%lld lines in the file)\n",
                    "  then until the last change is on disk", double(t.nsecsElapsed()) / 1e6,
                    static_cast<long long>(journal.lines()));
        for (const DictationFilePtr &f : std::as_const(records))
            f->notes = "";
    }

    // In the window: the context menu's status entry, with the journal and without.
    MainWindow w;
    w.show();
    w._load_folder(dir.path());
    while (w._db_reading())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    auto window_change = [&](int i) {
        const DictationFilePtr f = w.table->_files[(i * 7919) % FILES];
        w.table->_on_menu_choice(f, DictationTable::MENU_STATUS + int(next_status(*f)));
    };
    const Spread with = timed(window_change);
    w._journal->flush();
    std::unique_ptr<ListJournal> kept = std::move(w._journal);
    const Spread without = timed(window_change);
    w._journal = std::move(kept);
    report("window status change, with the journal", with);
    report("window status change, without it", without);
    remove_private_home();
    return 0;
}
