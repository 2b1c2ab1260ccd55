// A child process for the fault tests: saves, reads or lists once, as the test's subject,
// so that the test can kill it at any moment, run it as another user or bound its time.
//
//   fault_child save-list PATH COUNT GENERATION   writes COUNT records of that generation
//   fault_child save-settings PATH GENERATION     sets general.author to the generation
//   fault_child read-list PATH                    prints "ok N" or "error TEXT"
//   fault_child resave-list PATH                  reads the list, marks every record done,
//                                                 writes it back; prints "saved" or "error TEXT"
//   fault_child scan FOLDER                       prints "ok N" or "error TEXT"
//   fault_child whoami                            prints the effective user id
//
// The save modes write one byte to stdout right before the save starts, so a test can aim its
// kill at the save itself rather than at the process start.

#include "app_settings.h"
#include "fault_records.h"
#include "folder_scan.h"
#include "list_file.h"

#include <QStringList>
#include <cstdio>
#include <unistd.h>

namespace {

void ready()
{
    const char byte = 'r';
    (void)::write(STDOUT_FILENO, &byte, 1);
}

int usage()
{
    std::fprintf(stderr, "fault_child: bad arguments\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // No application object: the child starts faster, which keeps hundreds of runs short.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty())
        return usage();
    const QString mode = args.at(0);
    if (mode == QLatin1String("whoami")) {
        std::printf("%u\n", unsigned(::geteuid()));
        return 0;
    }
    if (args.size() < 2)
        return usage();
    const QString path = args.at(1);

    if (mode == QLatin1String("save-list") && args.size() == 4) {
        const QList<DictationFilePtr> records =
            fault_records(args.at(2).toInt(), args.at(3).toInt());
        ready();
        QString error;
        return write_list_file(path, records, &error) ? 0 : 1;
    }
    if (mode == QLatin1String("save-settings") && args.size() == 3) {
        AppSettings settings(path);
        bool failed = false;
        settings.set_write_failure_handler([&](const QString &) { failed = true; });
        ready();
        settings.set(QStringLiteral("general.author"), fault_author(args.at(2).toInt()));
        return failed ? 1 : 0;
    }
    if (mode == QLatin1String("read-list")) {
        const ListReadResult read = read_list_file(path);
        if (read.ok)
            std::printf("ok %d\n", int(read.records.size()));
        else
            std::printf("error %s\n", read.error.toUtf8().constData());
        return 0;
    }
    if (mode == QLatin1String("resave-list")) {
        const ListReadResult read = read_list_file(path);
        if (!read.ok) {
            std::printf("error %s\n", read.error.toUtf8().constData());
            return 0;
        }
        for (const DictationFilePtr &rec : read.records)
            rec->status = DictationStatus::DONE;
        QString error;
        if (write_list_file(path, read.records, &error))
            std::printf("saved\n");
        else
            std::printf("error %s\n", error.toUtf8().constData());
        return 0;
    }
    if (mode == QLatin1String("scan")) {
        QString error;
        const std::optional<QStringList> found = scan_audio_paths(path, &error);
        if (found)
            std::printf("ok %d\n", int(found->size()));
        else
            std::printf("error %s\n", error.toUtf8().constData());
        return 0;
    }
    return usage();
}
