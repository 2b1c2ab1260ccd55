#include "fault_process.h"
#include "list_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

// List files no program of ours wrote: each is read by a child process with bounded time and
// memory, which must answer (a readable list or a reading error) rather than hang, read without
// end or keep a record for a name the file system cannot hold.

namespace {

constexpr int MEMORY_MB = 1024;
constexpr int TIME_MS = 10000;

struct Reading
{
    QByteArray output;
    bool timed_out = false;
    long max_rss_kb = 0;
};

Reading read_in_child(const QString &list)
{
    FaultChild child(QStringLiteral(QUILLORY_FAULT_CHILD), {QStringLiteral("read-list"), list},
                     false, MEMORY_MB);
    Reading r;
    if (!child.started())
        return r;
    child.finish(TIME_MS);
    r.output = child.output();
    r.timed_out = child.timed_out();
    r.max_rss_kb = child.max_rss_kb();
    return r;
}

QString record_json(const QString &path)
{
    return QStringLiteral("{\"path\": \"%1\", \"status\": \"DONE\", \"created\": "
                          "\"2026-03-01T10:00:00\"")
        .arg(path);
}

void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class TestHostileListFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Sanitized children bound their own memory (an address-space limit would stop them).
        for (const char *var : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
            QByteArray v = qgetenv(var);
            v += (v.isEmpty() ? "" : ":") + QByteArray("hard_rss_limit_mb=") +
                 QByteArray::number(MEMORY_MB);
            qputenv(var, v);
        }
    }

    void directory_in_its_place()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
        QVERIFY(QDir().mkdir(list));
        const Reading r = read_in_child(list);
        QVERIFY(!r.timed_out);
        QVERIFY2(r.output.startsWith("error "), r.output.constData());
        QVERIFY(QFileInfo(list).isDir());
    }

    void fifo_in_its_place()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
        QCOMPARE(::mkfifo(QFile::encodeName(list).constData(), 0644), 0);
        const Reading r = read_in_child(list);
        QVERIFY2(!r.timed_out, "reading a FIFO waits for a writer");
        QVERIFY2(r.output.startsWith("error "), r.output.constData());
    }

    void link_to_dev_zero()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), list));
        const Reading r = read_in_child(list);
        QVERIFY2(!r.timed_out, "/dev/zero is read without end");
        QVERIFY2(r.output.startsWith("error "), r.output.constData());
        QVERIFY(r.max_rss_kb < 256 * 1024);
    }

    // A file larger than any list the program writes is refused before it is read whole.
    void list_larger_than_the_limit()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
        {
            QFile f(list);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[");
            // The rest is a hole: a file this long need not take the disk's room.
            QVERIFY(f.resize(MAX_LIST_FILE_SIZE + (1 << 20)));
        }
        const Reading r = read_in_child(list);
        QVERIFY(!r.timed_out);
        QVERIFY2(r.output.startsWith("error "), r.output.constData());
        QVERIFY2(r.max_rss_kb < 150 * 1024, qPrintable(QString::number(r.max_rss_kb)));
    }

    // Text after a NUL byte is still part of the file: the file is not valid JSON.
    void nul_byte_after_the_list()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
        write_bytes(list, QByteArray("[]\0 garbage", 11));
        const Reading r = read_in_child(list);
        QVERIFY2(r.output.startsWith("error "), r.output.constData());
    }

    // No file name holds a NUL: such a path names no file, whatever its first part names.
    void nul_in_a_path()
    {
        QTemporaryDir dir;
        const QString audio = dir.filePath(QStringLiteral("a.wav"));
        write_bytes(audio, "RIFF");
        const QString list = dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
        write_bytes(list, ("[" + record_json(audio + QStringLiteral("\\u0000.txt")) + "},\n" +
                           record_json(audio) + "}]")
                              .toUtf8());
        const Reading r = read_in_child(list);
        QCOMPARE(r.output, QByteArray("ok 1\n"));
    }

    // A number too large for a double spoils one member, not the whole file.
    void number_too_large_for_a_double()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.wav"));
        const QString b = dir.filePath(QStringLiteral("b.wav"));
        write_bytes(a, "RIFF");
        write_bytes(b, "RIFF");
        const QString list = dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
        write_bytes(list,
                    ("[" + record_json(a) + ", \"duration_s\": 1e400},\n" + record_json(b) + "}]")
                        .toUtf8());
        const Reading r = read_in_child(list);
        QVERIFY2(r.output == "ok 2\n" || r.output == "ok 1\n", r.output.constData());
    }
};

QTEST_GUILESS_MAIN(TestHostileListFiles)
#include "test_hostile_list_files.moc"
