// The pool harness's look at the share:
//   pool_check LIST_FILE          prints each record as "file-name STATUS", one a line, in file
//                                 order; "unreadable" and exit status 1 when it cannot be read
//   pool_check --lock LIST_FILE S W  tries the list's lock for at most W ms, prints "held" or
//                                 "busy" (or "refused"), holds it S seconds, gives it back
//   pool_check --mark LIST_FILE NAME STATUS  sets the status of file NAME and saves the list
//                                 as a window would (merged, under the lock, checked)
#include "list_file.h"
#include "list_lock.h"
#include "list_merge.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("--lock")) {
        ListLock lock(args.at(2), args.at(4).toInt());
        std::printf("%s\n", lock.held() ? "held" : lock.busy() ? "busy" : "refused");
        std::fflush(stdout);
        if (lock.held())
            ::sleep(unsigned(args.at(3).toInt()));
        return 0;
    }
    // The audio files lie on the share, which this process may not mount: every element
    // counts, whether or not its file is found from here.
    struct Everything final : FileLookup
    {
        bool find(QString &) const override { return true; }
    } everything;
    if (args.size() == 5 && args.at(1) == QLatin1String("--mark")) {
        ListStamp stamp;
        const ListReadResult read = read_list_file(args.at(2), &stamp, &everything);
        if (!read.ok)
            return 1;
        ListSyncState state;
        remember_read(stamp, read.records, state);
        const QList<DictationFilePtr> mine = copy_records(read.records);
        for (const DictationFilePtr &f : mine)
            if (f->filename() == args.at(3))
                f->status = status_from_name(args.at(4).toStdString()).value_or(f->status);
        // When the new list went into place, by this machine's clock, for the benchmark.
        list_save_interference = [](int, bool renamed) {
            if (renamed)
                std::printf("renamed %lld\n", qlonglong(QDateTime::currentMSecsSinceEpoch()));
        };
        const MergedSave saved = save_list_merged(args.at(2), state, mine, 5000);
        std::printf("%s\n", saved.ok ? "saved" : qPrintable(saved.error));
        return saved.ok ? 0 : 1;
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: pool_check LIST_FILE\n");
        return 2;
    }
    const ListReadResult read = read_list_file(args.at(1), nullptr, &everything);
    if (!read.ok) {
        std::printf("unreadable %s\n", qPrintable(read.error));
        return 1;
    }
    for (const DictationFilePtr &f : read.records)
        std::printf("%s %s\n", qPrintable(f->filename()), qPrintable(status_name(f->status)));
    return 0;
}
