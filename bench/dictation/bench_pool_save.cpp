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
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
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
};

// Ctrl+S after one status change, ROUNDS times; `before_each` runs before each press.
SaveTimes time_saves(MainWindow &w, const QString &list, const std::function<void()> &before_each,
                     const std::function<void()> &after_each, int rounds = ROUNDS)
{
    std::vector<double> stalls, written;
    for (int i = 0; i < rounds; ++i) {
        DictationFilePtr rec = w.table->_files.at(i % w.table->_files.size());
        rec->status = rec->status == DictationStatus::DONE ? DictationStatus::SUSPENDED
                                                           : DictationStatus::DONE;
        before_each();
        const QByteArray old = stamp_of(list);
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
        after_each();
    }
    std::sort(stalls.begin(), stalls.end());
    std::sort(written.begin(), written.end());
    return {stalls[stalls.size() / 2], written[written.size() / 2]};
}

void print_row(const char *what, const SaveTimes &t)
{
    std::printf("%-52s %9.1f ms %s\n", what, t.stall_ms,
                t.stall_ms < 50.0 ? "(< 50 ms)" : "(OVER 50 ms)");
    std::printf("%-52s %9.1f ms\n", "  Ctrl+S to the new file in place", t.written_ms);
}

} // namespace

int main(int argc, char **argv)
{
    if (!run_in_private_home(argv))
        return 1;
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
