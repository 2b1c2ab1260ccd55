// The pool harness's look at the share:
//   pool_check LIST_FILE          prints each record as "file-name STATUS", one a line, in file
//                                 order; "unreadable" and exit status 1 when it cannot be read
//   pool_check --lock LIST_FILE S W  tries the list's lock for at most W ms, prints "held" or
//                                 "busy" (or "refused"), holds it S seconds, gives it back
#include "list_file.h"
#include "list_lock.h"

#include <QCoreApplication>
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
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: pool_check LIST_FILE\n");
        return 2;
    }
    // The audio files lie on the share, which this process does not mount: every element
    // counts, whether or not its file is found from here.
    struct Everything final : FileLookup
    {
        bool find(QString &) const override { return true; }
    } everything;
    const ListReadResult read = read_list_file(args.at(1), nullptr, &everything);
    if (!read.ok) {
        std::printf("unreadable %s\n", qPrintable(read.error));
        return 1;
    }
    for (const DictationFilePtr &f : read.records)
        std::printf("%s %s\n", qPrintable(f->filename()), qPrintable(status_name(f->status)));
    return 0;
}
