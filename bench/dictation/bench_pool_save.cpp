// Ctrl+S with the list lock free and held by someone else, each beside the other in one run:
// the longest wait of the event loop (goal under 50 ms either way) and the time until the new
// file is in place. On a local folder with a large list (200,000 records unless told), and,
// when run by bench/dictation/bench_pool_share.sh, on a Samba share with the lock held by the
// other machine, plus the time from the other machine's save to this window's table showing
// it (median and worst).
// Runs offscreen with a HOME of its own.
// Usage: bench_pool_save [records]
//   QUILLORY_POOL_FOLDER  a folder on the share, with recordings, as this machine mounts it
//   QUILLORY_POOL_OTHER   the other machine's pool_check, as a command line (split at blanks)

#include "bench_folder.h"
#include "dictation_table.h"
#include "folder_watch.h"
#include "list_file.h"
#include "list_lock.h"
#include "main_window.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ROUNDS = 5;

void settle(const MainWindow &w)
{
    while (w._db_reading() || w._db_saving())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// What stat says of the list file: it changes when the new file is renamed into place (its
// inode may not, on a share).
QByteArray stamp_of(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QByteArray::number(qlonglong(st.st_size)) + ' ' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

struct SaveTimes
{
    double stall_ms = 0;   // the event loop's longest wait, median of the rounds
    double written_ms = 0; // Ctrl+S to the new bytes in place, median
    double steady_mb = 0;  // resident size before the save, largest of the rounds
    double peak_mb = 0;    // the largest resident size during the save, largest of the rounds
};

// A line of /proc/self/status, in MB.
double status_mb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toDouble() /
                   1024.0;
    return -1;
}

// Starts the peak resident size over from the size now.
void reset_peak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Ctrl+S after one status change, ROUNDS times; `before_each` runs before each press.
SaveTimes time_saves(MainWindow &w, const QString &list, const std::function<void()> &before_each,
                     const std::function<void()> &after_each, int rounds = ROUNDS)
{
    std::vector<double> stalls, written;
    double steady = 0, peak = 0;
    for (int i = 0; i < rounds; ++i) {
        DictationFilePtr rec = w.table->_files.at(i % w.table->_files.size());
        rec->status = rec->status == DictationStatus::DONE ? DictationStatus::SUSPENDED
                                                           : DictationStatus::DONE;
        before_each();
        const QByteArray old = stamp_of(list);
        steady = std::max(steady, status_mb("VmRSS:"));
        reset_peak();
        QElapsedTimer since;
        double at = -1;
        auto look = [&] {
            if (at < 0 && stamp_of(list) != old)
                at = double(since.nsecsElapsed()) / 1e6;
        };
        stalls.push_back(longest_stall_ms(
            [&] {
                since.start();
                w._save_db();
            },
            [&] {
                look();
                return w._db_saving();
            },
            FolderWatch::SETTLE_MS + 1000));
        look();
        written.push_back(at);
        peak = std::max(peak, status_mb("VmHWM:"));
        after_each();
    }
    std::sort(stalls.begin(), stalls.end());
    std::sort(written.begin(), written.end());
    return {stalls[stalls.size() / 2], written[written.size() / 2], steady, peak};
}

void print_row(const char *what, const SaveTimes &t)
{
    std::printf("%-52s %9.1f ms %s\n", what, t.stall_ms,
                t.stall_ms < 50.0 ? "(< 50 ms)" : "(OVER 50 ms)");
    std::printf("%-52s %9.1f ms\n", "  Ctrl+S to the new file in place", t.written_ms);
    const double ratio = t.steady_mb > 0 ? t.peak_mb / t.steady_mb : 0;
    std::printf("%-52s %6.0f / %.0f MB = %.2fx %s\n", "  peak / steady resident size", t.peak_mb,
                t.steady_mb, ratio, ratio <= 1.25 ? "(<= 1.25x)" : "(OVER 1.25x)");
}

// The program's close-down as the user meets it, in a process of its own: the window opens
// `folder`, one status changes (and with `during_save` Ctrl+S is pressed right before the
// close), then the window is closed the moment a line arrives on stdin. Prints the event
// loop's longest wait from the close to the window's `closed`; the process then ends as the
// program's does, its window destroyed on the way out.
int close_child(int argc, char **argv, const QString &folder, bool at_once, bool during_save)
{
    QApplication app(argc, argv);
    // As the program's window does.
    MainWindow::ends_program = true;
    if (at_once)
        MainWindow::background_save_records = std::numeric_limits<qsizetype>::max();
    double stall = 0;
    {
        MainWindow w;
        QObject::connect(&w, &MainWindow::closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        w.show();
        w._load_folder(folder);
        settle(w);
        DictationFilePtr rec = w.table->_files.first();
        rec->status = rec->status == DictationStatus::DONE ? DictationStatus::SUSPENDED
                                                           : DictationStatus::DONE;
        QElapsedTimer clock;
        qint64 last = 0, worst = 0;
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        QSocketNotifier input(0, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            input.setEnabled(false);
            char line[16];
            if (::read(0, line, sizeof line) <= 0)
                return;
            clock.start();
            probe.start();
            if (during_save)
                w._save_db();
            w.close();
        });
        std::printf("ready\n");
        std::fflush(stdout);
        QApplication::exec();
        stall = double(worst) / 1e6;
        std::printf("stall %.1f\n", stall);
        std::fflush(stdout);
    }
    return 0;
}

struct CloseTimes
{
    double close_ms = -1; // the close to the process's end, from outside
    double stall_ms = -1; // the event loop's longest wait meanwhile, inside
    bool kept = false;    // the change made before the close is in the file
};

// The close-down of `folder`, once, in a process of its own.
CloseTimes time_close(const QString &folder, bool at_once, bool during_save)
{
    CloseTimes out;
    const QString list = QDir(folder).filePath(QString::fromLatin1(LIST_FILE_NAME));
    const QStringList before = [&] {
        QStringList s;
        for (const DictationFilePtr &f : read_list_file(list).records)
            s << status_name(f->status);
        return s;
    }();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QUILLORY_BENCH_HOME")); // a HOME of its own, removed at its end
    child.setProcessEnvironment(env);
    QStringList args{QStringLiteral("--close"), folder};
    if (at_once)
        args << QStringLiteral("at-once");
    if (during_save)
        args << QStringLiteral("during-save");
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForStarted(10000))
        return out;
    QByteArray said;
    while (!said.contains("ready\n") && child.waitForReadyRead(60000))
        said += child.readAllStandardOutput();
    if (!said.contains("ready\n"))
        return out;
    QElapsedTimer since;
    since.start();
    child.write("close\n");
    child.waitForBytesWritten(1000);
    child.waitForFinished(60000);
    out.close_ms = double(since.nsecsElapsed()) / 1e6;
    said += child.readAllStandardOutput();
    const qsizetype at = said.indexOf("stall ");
    if (at >= 0)
        out.stall_ms = said.mid(at + 6).split('\n').first().toDouble();
    QStringList after;
    for (const DictationFilePtr &f : read_list_file(list).records)
        after << status_name(f->status);
    out.kept =
        !before.isEmpty() && after.size() == before.size() && after.first() != before.first();
    return out;
}

void print_close(const char *what, const CloseTimes &t)
{
    std::printf("%-52s %9.1f ms %s, longest event-loop wait %.1f ms, change %s\n", what, t.close_ms,
                t.close_ms >= 0 && t.close_ms < 500.0 ? "(< 500 ms)" : "(OVER 500 ms)", t.stall_ms,
                t.kept ? "kept" : "LOST");
}

} // namespace

int main(int argc, char **argv)
{
    if (!run_in_private_home(argv))
        return 1;
    if (argc > 2 && std::strcmp(argv[1], "--close") == 0) {
        bool at_once = false, during_save = false;
        for (int i = 3; i < argc; ++i) {
            at_once = at_once || std::strcmp(argv[i], "at-once") == 0;
            during_save = during_save || std::strcmp(argv[i], "during-save") == 0;
        }
        return close_child(argc, argv, QString::fromLocal8Bit(argv[2]), at_once, during_save);
    }
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;
    const QString share = qEnvironmentVariable("QUILLORY_POOL_FOLDER");
    const QStringList other =
        qEnvironmentVariable("QUILLORY_POOL_OTHER").split(QLatin1Char(' '), Qt::SkipEmptyParts);

    MainWindow w;
    w.show();
    settle(w);

    if (share.isEmpty()) {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("f"));
        if (make_recordings(folder, records, {QStringLiteral("wav")}).size() != records)
            return 1;
        w._load_folder(folder);
        settle(w);
        const QString list = QDir(folder).filePath(QString::fromLatin1(LIST_FILE_NAME));
        w._save_db();
        settle(w);
        std::printf("Local folder, %d records, list of %lld bytes\n", records,
                    qlonglong(QFileInfo(list).size()));
        const SaveTimes free_lock = time_saves(
            w, list, [] {}, [] {});
        print_row("longest event-loop wait, Ctrl+S, lock free", free_lock);
        // Held by another window of this machine for the whole save: the save waits for it
        // beside the window, then goes ahead with its checks.
        std::optional<ListLock> held;
        const SaveTimes held_lock = time_saves(
            w, list, [&] { held.emplace(list, 0); }, [&] { held.reset(); }, 3);
        print_row("longest event-loop wait, Ctrl+S, lock held", held_lock);

        // The close-down, measured from outside: the close request to the process's end.
        print_close("close-down, lock free", time_close(folder, false, false));
        print_close("close-down right after Ctrl+S", time_close(folder, false, true));
        print_close("  the close-down's save on the window's thread",
                    time_close(folder, true, false));
        {
            // A quarter of the records, for comparison.
            const QString quarter = root.filePath(QStringLiteral("quarter"));
            const int fewer = std::max(1000, records / 4);
            if (make_recordings(quarter, fewer, {QStringLiteral("wav")}).size() != fewer)
                return 1;
            w._load_folder(quarter);
            settle(w);
            const QString quarter_list =
                QDir(quarter).filePath(QString::fromLatin1(LIST_FILE_NAME));
            w._save_db();
            settle(w);
            std::printf("Local folder, %d records\n", fewer);
            print_row("longest event-loop wait, Ctrl+S, lock free",
                      time_saves(
                          w, quarter_list, [] {}, [] {}));
            print_close("close-down, lock free", time_close(quarter, false, false));
            print_close("  the close-down's save on the window's thread",
                        time_close(quarter, true, false));
            w._load_folder(folder);
            settle(w);
        }

        // The issue's own case, 200 records, against the road every small save took before
        // (and the close-down's save still takes): the save on the window's thread.
        const QString small = root.filePath(QStringLiteral("small"));
        if (make_recordings(small, 200, {QStringLiteral("wav")}).size() != 200)
            return 1;
        w._load_folder(small);
        settle(w);
        const QString small_list = QDir(small).filePath(QString::fromLatin1(LIST_FILE_NAME));
        w._save_db();
        settle(w);
        const SaveTimes small_held = time_saves(
            w, small_list, [&] { held.emplace(small_list, 0); }, [&] { held.reset(); }, 3);
        print_row("200 records, Ctrl+S, lock held", small_held);
        std::vector<double> inline_stalls;
        for (int i = 0; i < 3; ++i) {
            held.emplace(small_list, 0);
            w.table->_files.first()->status = i % 2 ? DictationStatus::DONE : DictationStatus::TODO;
            QString failure;
            inline_stalls.push_back(longest_stall_ms([&] { w._save_db(&failure); },
                                                     [&] { return w._db_saving(); }, 200));
            held.reset();
        }
        std::sort(inline_stalls.begin(), inline_stalls.end());
        std::printf("%-52s %9.1f ms (reference)\n", "  the same save on the window's thread",
                    inline_stalls[inline_stalls.size() / 2]);
        return 0;
    }

    // On the share: this machine's window, the other machine's pool_check.
    w._load_folder(share);
    settle(w);
    const QString list = QDir(share).filePath(QString::fromLatin1(LIST_FILE_NAME));
    w._save_db();
    settle(w);
    std::printf("Samba share, %lld records\n", qlonglong(w.table->_files.size()));
    const SaveTimes free_lock = time_saves(
        w, list, [] {}, [] {});
    print_row("longest event-loop wait, Ctrl+S on the share, lock free", free_lock);
    if (other.isEmpty())
        return 0;
    QProcess holder;
    const SaveTimes held_lock = time_saves(
        w, list,
        [&] {
            holder.start(other.first(), other.mid(1) << QStringLiteral("--lock") << list
                                                     << QStringLiteral("4") << QStringLiteral("0"));
            holder.waitForReadyRead(10000);
        },
        [&] { holder.waitForFinished(15000); }, 3);
    print_row("longest event-loop wait, Ctrl+S, lock held by the other machine", held_lock);

    // The other machine marks a record and saves; this window's table shows it.
    std::vector<double> seen;
    for (int i = 0; i < ROUNDS; ++i) {
        const DictationFilePtr rec = w.table->_files.at(10 + i);
        const QString name = rec->filename();
        QProcess mark;
        mark.start(other.first(), other.mid(1) << QStringLiteral("--mark") << list << name
                                               << QStringLiteral("DONE"));
        // From the other machine's rename (its clock is this one's) to the table showing it.
        QElapsedTimer since;
        since.start();
        qint64 shown_at = -1;
        while (since.elapsed() < 15000 && (shown_at < 0 || mark.state() != QProcess::NotRunning)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            const auto it =
                std::find_if(w.table->_files.cbegin(), w.table->_files.cend(),
                             [&](const DictationFilePtr &f) { return f->filename() == name; });
            if (shown_at < 0 && it != w.table->_files.cend() &&
                (*it)->status == DictationStatus::DONE)
                shown_at = QDateTime::currentMSecsSinceEpoch();
        }
        mark.waitForFinished(15000);
        qint64 renamed_at = -1;
        for (const QByteArray &line : mark.readAllStandardOutput().split('\n'))
            if (line.startsWith("renamed "))
                renamed_at = line.mid(8).toLongLong();
        const double at = shown_at >= 0 && renamed_at >= 0 ? double(shown_at - renamed_at) : -1;
        seen.push_back(at < 0 ? 1e9 : at);
    }
    std::sort(seen.begin(), seen.end());
    std::printf("%-52s %9.1f ms\n", "other machine's save to this table updated, median",
                seen[seen.size() / 2]);
    std::printf("%-52s %9.1f ms\n", "  worst", seen.back());
    return 0;
}
