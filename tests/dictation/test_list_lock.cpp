#include "list_lock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

void write_all(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Sets the modification time of `path` itself (a link, not what it leads to) `ago_ms` back.
void age(const QString &path, qint64 ago_ms)
{
    const qint64 then = QDateTime::currentMSecsSinceEpoch() - ago_ms;
    const timespec times[2] = {{then / 1000, (then % 1000) * 1000000},
                               {then / 1000, (then % 1000) * 1000000}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times,
                        AT_SYMLINK_NOFOLLOW) == 0);
}

QByteArray this_host()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return QByteArray(name);
}

// The pid of a process that ran and ended.
qint64 ended_pid()
{
    QProcess child;
    child.start(QStringLiteral("true"), {});
    child.waitForFinished();
    return child.processId() > 0 ? child.processId() : 999999;
}

QByteArray owner_text(const QByteArray &host, qint64 pid, qint64 since_ago_ms)
{
    return "host=" + host + "\npid=" + QByteArray::number(pid) +
           "\nsince=" + QByteArray::number(QDateTime::currentMSecsSinceEpoch() - since_ago_ms) +
           "\ntoken=abc\n";
}

} // namespace

class TestListLock : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _list, _lock;

private Q_SLOTS:
    void init()
    {
        QVERIFY(_dir.isValid());
        _list = _dir.filePath(QStringLiteral(".quillory.json"));
        _lock = ListLock::lock_path(_list);
        QFile::remove(_lock);
        ListLock::shared_override.reset();
        ListLock::confirm_pause_ms = ListLock::CONFIRM_MS;
    }

    void cleanup()
    {
        ListLock::shared_override.reset();
        ListLock::confirm_pause_ms = ListLock::CONFIRM_MS;
    }

    // The lock is a file of its own, saying who holds it, and goes when it is given back.
    void holds_a_file_that_names_its_holder()
    {
        {
            const ListLock lock(_list, 0);
            QVERIFY(lock.held());
            const QByteArray content = read_all(_lock);
            QVERIFY2(content.contains("host=" + this_host() + '\n'), content.constData());
            QVERIFY2(content.contains("pid=" + QByteArray::number(qint64(::getpid())) + '\n'),
                     content.constData());
            QVERIFY(content.contains("\ntoken="));
            // A second taker waits, then gives up.
            QElapsedTimer clock;
            clock.start();
            const ListLock second(_list, 300);
            QVERIFY(!second.held());
            QVERIFY(second.busy());
            QVERIFY(clock.elapsed() >= 300);
            QCOMPARE(read_all(_lock), content);
        }
        QVERIFY(!QFile::exists(_lock));
        QVERIFY(ListLock(_list, 0).held());
    }

    // A lock held by another process of this machine (flock alone, as an older version takes
    // it) keeps the lock from being taken until it is given back.
    void another_process_flock_is_waited_for()
    {
        QProcess holder;
        holder.start(QStringLiteral("flock"), {_lock, QStringLiteral("sh"), QStringLiteral("-c"),
                                               QStringLiteral("echo held; sleep 1")});
        QVERIFY(holder.waitForReadyRead(5000));
        QElapsedTimer clock;
        clock.start();
        const ListLock lock(_list, 5000);
        QVERIFY(lock.held());
        QVERIFY2(clock.elapsed() >= 700, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(holder.waitForFinished(5000));
    }

    // What lies at the lock's name when a save comes, on a local folder and on a share.
    void leftover_lock_files_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QByteArray>("content"); // "<link>": a link to a file elsewhere
        QTest::addColumn<qint64>("age_ms");      // of its modification time
        QTest::addColumn<bool>("taken");
        const QByteArray host = this_host();
        const qint64 dead = ended_pid();
        const qint64 stale = ListLock::STALE_MS + 5000;
        for (const bool shared : {false, true}) {
            const char *where = shared ? "share: " : "local: ";
            auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow((where + QByteArray(name)).constData());
            };
            row("an older version's empty file")
                << shared << QByteArray() << qint64(86400000) << true;
            row("a file of a process of this machine that ended")
                << shared << owner_text(host, dead, 0) << qint64(0) << true;
            row("a file of a live process of this machine, unlocked")
                << shared << owner_text(host, qint64(::getpid()), 0) << qint64(0) << false;
            row("another machine's file, just taken")
                << shared << owner_text("elsewhere", 42, 0) << qint64(0) << !shared;
            row("another machine's file, old")
                << shared << owner_text("elsewhere", 42, stale) << stale << true;
            row("another machine's file, old by its clock only")
                << shared << owner_text("elsewhere", 42, stale) << qint64(0) << !shared;
            row("another machine's file, old by the server's clock only")
                << shared << owner_text("elsewhere", 42, 0) << stale << !shared;
            row("a link planted just now") << shared << QByteArray("<link>") << qint64(0) << false;
            row("a link planted long ago") << shared << QByteArray("<link>") << stale << true;
        }
    }

    void leftover_lock_files()
    {
        QFETCH(bool, shared);
        QFETCH(QByteArray, content);
        QFETCH(qint64, age_ms);
        QFETCH(bool, taken);
        ListLock::shared_override = shared;
        ListLock::confirm_pause_ms = 100;
        const QString target = _dir.filePath(QStringLiteral("victim"));
        write_all(target, "the victim's own file\n");
        QFile::remove(_lock);
        if (content == "<link>")
            QVERIFY(QFile::link(target, _lock));
        else
            write_all(_lock, content);
        age(_lock, age_ms);

        {
            const ListLock lock(_list, 300);
            QCOMPARE(lock.held(), taken);
            QCOMPARE(lock.busy(), !taken);
            // Never written, nor removed, through the link.
            QCOMPARE(read_all(target), QByteArray("the victim's own file\n"));
            if (taken) {
                QVERIFY(!QFileInfo(_lock).isSymLink());
                QVERIFY(read_all(_lock).contains("\ntoken="));
            } else if (content == "<link>") {
                QVERIFY(QFileInfo(_lock).isSymLink());
            } else {
                QCOMPARE(read_all(_lock), content);
            }
        }
        QCOMPARE(QFileInfo(_lock).exists() || QFileInfo(_lock).isSymLink(), !taken);
    }

    // On a share, two clients may both create the lock file; the one whose file is not
    // there once the share has settled does not hold the lock.
    void lock_file_replaced_before_it_settles_is_not_held()
    {
        ListLock::shared_override = true;
        ListLock::confirm_pause_ms = 400;
        const QByteArray theirs = owner_text("elsewhere", 42, 0);
        std::atomic<bool> replaced = false;
        std::thread other([&] {
            const QByteArray native = QFile::encodeName(_lock);
            for (int i = 0; i < 200 && !replaced; ++i) {
                struct stat st = {};
                if (::lstat(native.constData(), &st) == 0) {
                    const QString staged = _dir.filePath(QStringLiteral("staged"));
                    QFile file(staged);
                    if (file.open(QIODevice::WriteOnly)) {
                        file.write(theirs);
                        file.close();
                        replaced = ::rename(QFile::encodeName(staged).constData(),
                                            native.constData()) == 0;
                    }
                }
                ::usleep(5000);
            }
        });
        QElapsedTimer clock;
        clock.start();
        {
            const ListLock lock(_list, 800);
            other.join();
            QVERIFY(replaced);
            QVERIFY(!lock.held());
            QVERIFY(lock.busy());
            QVERIFY(clock.elapsed() >= 400);
        }
        // Not ours: left where it is.
        QCOMPARE(read_all(_lock), theirs);
    }

    // A lock taken on a share is read back first: the wait shows in the time it takes.
    void lock_on_a_share_is_confirmed_after_a_pause()
    {
        ListLock::shared_override = true;
        ListLock::confirm_pause_ms = 300;
        QElapsedTimer clock;
        clock.start();
        const ListLock lock(_list, 0);
        QVERIFY(lock.held());
        QVERIFY(clock.elapsed() >= 300);
    }

    // Given back, a lock file that another window took over meanwhile stays.
    void release_leaves_a_file_not_its_own()
    {
        ListLock lock(_list, 0);
        QVERIFY(lock.held());
        const QByteArray theirs = owner_text("elsewhere", 42, 0);
        QVERIFY(QFile::remove(_lock));
        write_all(_lock, theirs);
        lock.release();
        QCOMPARE(read_all(_lock), theirs);
    }

    // A share that still refuses to remove the lock file for a moment after its handle was
    // closed (a FUSE client closes it there later): the file goes all the same, and the next
    // taker gets the lock at once instead of waiting for a live holder.
    void release_on_a_share_that_is_slow_to_let_go()
    {
        static int refusals = 0;
        refusals = 5;
        ListLock::remove_file = [](const char *path) {
            if (refusals > 0) {
                --refusals;
                errno = EBUSY;
                return -1;
            }
            return ::unlink(path);
        };
        const auto restore = qScopeGuard([] { ListLock::remove_file = ::unlink; });
        {
            const ListLock lock(_list, 0);
            QVERIFY(lock.held());
        }
        QCOMPARE(refusals, 0);
        QVERIFY(!QFileInfo::exists(_lock));
        const ListLock next(_list, 0);
        QVERIFY(next.held());
    }
};

QTEST_GUILESS_MAIN(TestListLock)
#include "test_list_lock.moc"
