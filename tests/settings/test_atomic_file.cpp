#include "../support/unprivileged.h"
#include "atomic_file.h"
#include "native_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_all(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

bool is_link(const QString &path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QStringList names_in(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void links_are_written_through_data()
    {
        QTest::addColumn<QString>("link_text"); // relative to the folder holding the link
        QTest::newRow("relative") << QStringLiteral("../dotfiles/settings.json");
        QTest::newRow("absolute") << QStringLiteral("<abs>");
        QTest::newRow("chain of two") << QStringLiteral("middle.json");
        QTest::newRow("dangling") << QStringLiteral("../dotfiles/new.json");
    }

    // The user's link stays a link; the file it leads to gets the new content, and its
    // temporaries are made in its own folder.
    void links_are_written_through()
    {
        QFETCH(QString, link_text);
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("dotfiles"))));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("config"))));
        const QString real = root.filePath(QStringLiteral("dotfiles/settings.json"));
        const bool dangling = link_text.contains(QStringLiteral("new.json"));
        if (!dangling)
            write_all(real, "old");
        const QString link = root.filePath(QStringLiteral("config/settings.json"));
        QString leads_to = real;
        if (link_text == QStringLiteral("<abs>")) {
            QVERIFY(QFile::link(real, link));
        } else if (link_text == QStringLiteral("middle.json")) {
            QVERIFY(::symlink("../dotfiles/settings.json",
                              QFile::encodeName(root.filePath(QStringLiteral("config/middle.json")))
                                  .constData()) == 0);
            QVERIFY(::symlink("middle.json", QFile::encodeName(link).constData()) == 0);
        } else {
            QVERIFY(::symlink(QFile::encodeName(link_text).constData(),
                              QFile::encodeName(link).constData()) == 0);
            if (dangling)
                leads_to = root.filePath(QStringLiteral("dotfiles/new.json"));
        }
        QString error;
        QVERIFY2(write_file_atomically(link, "new", &error), qPrintable(error));
        QVERIFY(is_link(link));
        QCOMPARE(read_all(leads_to), QByteArray("new"));
        QCOMPARE(read_all(link), QByteArray("new"));
        // Nothing left beside either.
        QCOMPARE(names_in(QFileInfo(leads_to).absolutePath()).size(), 1);
    }

    void a_link_loop_fails()
    {
        QTemporaryDir root;
        const QString a = root.filePath(QStringLiteral("a"));
        const QString b = root.filePath(QStringLiteral("b"));
        QVERIFY(QFile::link(b, a));
        QVERIFY(QFile::link(a, b));
        QString error;
        QVERIFY(!write_file_atomically(a, "x", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(is_link(a) && is_link(b));
    }

    void read_only_files_are_left_alone_data()
    {
        QTest::addColumn<bool>("owned_by_user");
        QTest::newRow("the user's own file") << true;
        QTest::newRow("someone else's file") << false;
    }

    // A rename over a read-only file would succeed in a writable folder; the write refuses
    // instead. Run as an unprivileged user, since root ignores modes.
    void read_only_files_are_left_alone()
    {
        QFETCH(bool, owned_by_user);
        QTemporaryDir root;
        QVERIFY(QFile::setPermissions(root.path(), QFileDevice::Permissions(0x7777)));
        const QString path = root.filePath(QStringLiteral("settings.json"));
        write_all(path, "pinned");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
        if (owned_by_user && ::geteuid() == 0)
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        if (!owned_by_user && ::geteuid() != 0)
            QSKIP("needs another user's file: run as root, as CI does");
        const int outcome = run_unprivileged([&] {
            QString error;
            bool read_only = false;
            if (write_file_atomically(path, "replaced", &error, &read_only))
                return 1;
            return read_only && error.contains(path) ? 0 : 2;
        });
        QCOMPARE(outcome, 0);
        QCOMPARE(read_all(path), QByteArray("pinned"));
        QCOMPARE(names_in(root.path()), QStringList{QStringLiteral("settings.json")});
    }

    // Interrupted writes leave temporaries; the next write of that file removes them, but
    // not those of a write still running (it holds a lock) nor anything else.
    void stale_temporaries_are_removed()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral(".quillory.json"));
        for (const char *suffix : {"a1B2c3", "zzzzzz", "Q9q9Q9"})
            write_all(path + QStringLiteral(".tmp-") + QLatin1String(suffix),
                      QByteArray(1000, 'x'));
        const QString running = path + QStringLiteral(".tmp-LIVE00");
        write_all(running, "in progress");
        const int held = ::open(QFile::encodeName(running).constData(), O_RDONLY);
        QVERIFY(held >= 0);
        QVERIFY(::flock(held, LOCK_EX) == 0);
        const QStringList others = {QStringLiteral(".quillory.json.tmp-toolong1"),
                                    QStringLiteral("other.json.tmp-abcdef"),
                                    QStringLiteral(".quillory.json.illisible")};
        for (const QString &name : others)
            write_all(root.filePath(name), "keep");
        QVERIFY(write_file_atomically(path, "[]"));
        ::close(held);
        QStringList expected = others;
        expected << QStringLiteral(".quillory.json") << QStringLiteral(".quillory.json.tmp-LIVE00");
        expected.sort();
        QCOMPARE(names_in(root.path()), expected);
        QCOMPARE(read_all(path), QByteArray("[]"));
    }

    void special_files_are_refused_without_blocking_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("link to /dev/zero") << QStringLiteral("zero");
        QTest::newRow("directory") << QStringLiteral("dir");
        QTest::newRow("larger than the limit") << QStringLiteral("large");
    }

    // A FIFO would block the open for ever and /dev/zero would be read without end: both
    // are refused at once, as is a file over the size limit, which is not read.
    void special_files_are_refused_without_blocking()
    {
        QFETCH(QString, kind);
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("file"));
        const QByteArray native = QFile::encodeName(path);
        if (kind == QStringLiteral("fifo"))
            QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        else if (kind == QStringLiteral("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (kind == QStringLiteral("dir"))
            QVERIFY(QDir().mkdir(path));
        else {
            write_all(path, "[");
            QVERIFY(::truncate(native.constData(), 2000) == 0);
        }
        const FileReadResult r = read_regular_file(path, 1000);
        QVERIFY(!r.ok);
        QVERIFY(!r.missing);
        QVERIFY(r.bytes.isEmpty());
        QVERIFY2(r.error.contains(path), qPrintable(r.error));
        QCOMPARE(read_regular_file(path + QStringLiteral("-none"), 1000).missing, true);
    }

    void move_aside_never_overwrites()
    {
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("settings.json"));
        QString first, second;
        write_all(path, "one");
        QVERIFY(move_aside(path, QStringLiteral(".illisible"), &first));
        write_all(path, "two");
        QVERIFY(move_aside(path, QStringLiteral(".illisible"), &second));
        QCOMPARE(first, path + QStringLiteral(".illisible"));
        QCOMPARE(second, path + QStringLiteral(".illisible-2"));
        QCOMPARE(read_all(first), QByteArray("one"));
        QCOMPARE(read_all(second), QByteArray("two"));
        QVERIFY(!QFileInfo::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
