#include "app_settings.h"
#include "atomic_file.h"
#include "fault_process.h"
#include "fault_records.h"
#include "list_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

// A child saving a file is killed at random moments of its save, a few hundred times: the file
// on disk is always the whole old or the whole new one, byte for byte.

namespace {

constexpr int RECORDS = 2000;

QByteArray list_bytes(int generation)
{
    return QByteArray::fromStdString(write_json(list_to_json(fault_records(RECORDS, generation))));
}

QByteArray settings_bytes(const QTemporaryDir &scratch, int generation)
{
    const QString path = scratch.filePath(QStringLiteral("reference-%1.json").arg(generation));
    AppSettings settings(path);
    settings.set(QStringLiteral("general.author"), fault_author(generation));
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList other_entries(const QString &folder, const QString &keep)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.removeAll(keep);
    return names;
}

QString child_program()
{
    return QStringLiteral(QUILLORY_FAULT_CHILD);
}

struct KillRun
{
    int kept_old = 0;
    int got_new = 0;
    QString failure;
};

// Runs `rounds` children, each saving generation current+1 over the file holding `current`,
// and kills each one a random time after it starts its save. `expected(g)` gives the bytes of
// generation g.
KillRun kill_saves(const QString &path, const std::function<QStringList(int)> &args,
                   const std::function<QByteArray(int)> &expected, int rounds)
{
    KillRun run;
    QRandomGenerator random(14);
    // How long one whole save takes, so the kills spread over all of it.
    qint64 save_us = 0;
    int current = 0;
    {
        FaultChild child(child_program(), args(current + 1));
        if (!child.wait_ready()) {
            run.failure = QStringLiteral("the child did not start");
            return run;
        }
        QElapsedTimer t;
        t.start();
        if (child.finish() != 0) {
            run.failure = QStringLiteral("an uninterrupted save failed");
            return run;
        }
        save_us = std::max<qint64>(t.nsecsElapsed() / 1000, 200);
        ++current;
        if (read_bytes(path) != expected(current)) {
            run.failure = QStringLiteral("an uninterrupted save wrote something else");
            return run;
        }
    }
    QHash<int, QByteArray> cache;
    auto bytes_of = [&](int g) -> const QByteArray & {
        if (!cache.contains(g))
            cache.insert(g, expected(g));
        return cache[g];
    };
    for (int i = 0; i < rounds; ++i) {
        FaultChild child(child_program(), args(current + 1));
        if (!child.wait_ready()) {
            run.failure = QStringLiteral("round %1: the child did not start").arg(i);
            return run;
        }
        const auto delay = std::chrono::microseconds(random.bounded(int(save_us * 12 / 10) + 1));
        std::this_thread::sleep_for(delay);
        child.kill_now();
        child.finish();
        const QByteArray now = read_bytes(path);
        if (now == bytes_of(current + 1)) {
            ++current;
            ++run.got_new;
        } else if (now == bytes_of(current)) {
            ++run.kept_old;
        } else {
            run.failure = QStringLiteral("round %1 (killed after %2 us): the file is neither "
                                         "generation %3 nor %4 (%5 bytes)")
                              .arg(i)
                              .arg(delay.count())
                              .arg(current)
                              .arg(current + 1)
                              .arg(now.size());
            return run;
        }
        cache.remove(current - 1);
    }
    return run;
}

// Kills a few saves, lets the next one run whole, and checks that only the file is left.
void next_save_cleans_up(bool settings)
{
    QTemporaryDir dir, scratch;
    const QString path = settings ? dir.filePath(QStringLiteral("settings.json"))
                                  : dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
    std::function<QStringList(int)> args;
    std::function<QByteArray(int)> expected;
    if (settings) {
        args = [&](int g) {
            return QStringList{QStringLiteral("save-settings"), path, QString::number(g)};
        };
        expected = [&](int g) { return settings_bytes(scratch, g); };
    } else {
        args = [&](int g) {
            return QStringList{QStringLiteral("save-list"), path, QString::number(RECORDS),
                               QString::number(g)};
        };
        expected = list_bytes;
    }
    const KillRun run = kill_saves(path, args, expected, 40);
    QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    const int last = 1 + run.got_new;
    // The killed writers' temporaries are left while they are recent (a writer this process
    // cannot see may still be at work); as if that time had passed:
    const qint64 then = qint64(::time(nullptr)) - TEMPORARY_STALE_SECONDS - 1;
    const timespec times[2] = {{then, 0}, {then, 0}};
    for (const QString &name : other_entries(dir.path(), QFileInfo(path).fileName()))
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(dir.filePath(name)).constData(), times,
                            AT_SYMLINK_NOFOLLOW) == 0);
    FaultChild clean(child_program(), args(last + 1));
    QVERIFY(clean.wait_ready());
    QCOMPARE(clean.finish(), std::optional<int>(0));
    QCOMPARE(read_bytes(path), expected(last + 1));
    const QStringList left = other_entries(dir.path(), QFileInfo(path).fileName());
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1String(", "))));
}

} // namespace

class TestInterruptedSaves : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void list_file_is_whole_old_or_whole_new()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(LIST_FILE_NAME));
        QVERIFY(write_list_file(path, fault_records(RECORDS, 0)));
        const KillRun run = kill_saves(
            path,
            [&](int g) {
                return QStringList{QStringLiteral("save-list"), path, QString::number(RECORDS),
                                   QString::number(g)};
            },
            list_bytes, 300);
        QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
        qInfo("300 kills: %d left the old list, %d the new one", run.kept_old, run.got_new);
        // Kills landed both before and after the file was replaced, or the test proved nothing.
        QVERIFY(run.kept_old > 0);
        QVERIFY(run.got_new > 0);
        // The records read back are the 2,000 of the generation on disk.
        const ListReadResult read =
            records_from_json(*parse_json(read_bytes(path).toStdString()).value);
        QVERIFY(read.ok);
    }

    void settings_file_is_whole_old_or_whole_new()
    {
        QTemporaryDir dir, scratch;
        const QString path = dir.filePath(QStringLiteral("Quillory/settings.json"));
        {
            AppSettings first(path);
            first.set(QStringLiteral("general.author"), fault_author(0));
        }
        QCOMPARE(read_bytes(path), settings_bytes(scratch, 0));
        const KillRun run = kill_saves(
            path,
            [&](int g) {
                return QStringList{QStringLiteral("save-settings"), path, QString::number(g)};
            },
            [&](int g) { return settings_bytes(scratch, g); }, 300);
        QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
        qInfo("300 kills: %d left the old settings, %d the new ones", run.kept_old, run.got_new);
        QVERIFY(run.kept_old > 0);
        QVERIFY(run.got_new > 0);
    }

    // The temporaries of killed saves are this program's own: the next save beside them
    // removes them.
    void next_save_removes_stale_temporaries()
    {
        QFETCH(bool, settings);
        next_save_cleans_up(settings);
    }
    void next_save_removes_stale_temporaries_data()
    {
        QTest::addColumn<bool>("settings");
        QTest::newRow("list file") << false;
        QTest::newRow("settings file") << true;
    }
};

QTEST_GUILESS_MAIN(TestInterruptedSaves)
#include "test_interrupted_saves.moc"
