/*
 * Checks how playback positions are stored on disk and how a start or resume position is worked
 * out from them. The usual path is to remember a position, save it, then read it back through a
 * second object, so that only the file can carry the result. ResumePositions holds the list and
 * its file; PlaybackResume may own one and adds the rewind and the rules for finished or unplayed
 * recordings. Tests share one temporary folder, and the state folder inside it is removed before
 * each test or data row.
 */
#include "resume_positions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// The per-user resume positions and the resume rules, on real files in a temporary folder.
class TestResumePositions : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    // The folders in this path are not created here. After init() has removed them, save() has to
    // make them itself.
    QString state_path() const
    {
        return _dir.filePath(QStringLiteral("state/Quillory/positions.json"));
    }
    // Returns an empty path if the file can't be opened or is written short. The default bytes are
    // no playable recording; these tests depend on the file's size and modification time, not on
    // its sound. Calling it again with the same name overwrites the file.
    QString make_file(const QString &name, const QByteArray &bytes = "RIFF....WAVE")
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

private slots:
    // Runs before each data row too, so no row sees positions saved by another. The recordings
    // made beside the state folder stay.
    void init() { QDir(_dir.filePath(QStringLiteral("state"))).removeRecursively(); }

    void remembered_across_runs();
    void changed_file_starts_at_zero_data();
    void changed_file_starts_at_zero();
    void oldest_dropped_after_a_thousand();
    void unreadable_contents_moved_aside_data();
    void unreadable_contents_moved_aside();
    void damaged_entry_costs_only_its_own();
    void state_directory_data();
    void state_directory();
    void resume_after_pause_data();
    void resume_after_pause();
    void start_of_a_dictation_picked_again_data();
    void start_of_a_dictation_picked_again();
};

void TestResumePositions::remembered_across_runs()
{
    const QString a = make_file(QStringLiteral("a.wav"));
    const QString b = make_file(QStringLiteral("b.wav"));
    {
        // The inner scope ends this object before the second one loads, as when the program closes
        // and starts again.
        ResumePositions positions(state_path());
        positions.load();
        positions.remember(a, 12345);
        positions.remember(b, 500);
        positions.remember(a, 23456); // the latest stop counts
        QVERIFY(positions.save());
    }
    ResumePositions again(state_path());
    again.load();
    QCOMPARE(again.position_for(a), std::optional<qint64>(23456));
    QCOMPARE(again.position_for(b), std::optional<qint64>(500));
    // Three calls left two entries: remembering a path again replaces its entry and moves it to
    // the front, which is why the next check finds a first.
    QCOMPARE(again.entries().size(), 2);
    QCOMPARE(again.entries().first().path, QFileInfo(a).absoluteFilePath());
    QVERIFY(!again.position_for(_dir.filePath(QStringLiteral("never.wav"))));
    // A relative spelling of the same file finds it too.
    QDir::setCurrent(_dir.path());
    // Entries are kept under absolute paths, so the bare name is resolved against the current
    // folder, just set to the temporary one.
    QCOMPARE(again.position_for(QStringLiteral("a.wav")), std::optional<qint64>(23456));
}

void TestResumePositions::changed_file_starts_at_zero_data()
{
    QTest::addColumn<bool>("grow");
    QTest::addColumn<int>("mtime_shift_s");
    QTest::addColumn<bool>("kept");
    QTest::newRow("unchanged") << false << 0 << true;
    QTest::newRow("size changed, same time") << true << 0 << false;
    // A shift in either direction drops the position: the stored time has to match, and being
    // older is no better than being newer.
    QTest::newRow("same size, modified later") << false << 60 << false;
    QTest::newRow("same size, modified earlier") << false << -3600 << false;
}

void TestResumePositions::changed_file_starts_at_zero()
{
    QFETCH(bool, grow);
    QFETCH(int, mtime_shift_s);
    QFETCH(bool, kept);
    const QString path = make_file(QStringLiteral("changing.wav"));
    // A time one day back differs clearly from the time that writing gives the file, so the rows
    // control the modification time entirely.
    const QDateTime mtime = QDateTime::currentDateTime().addDays(-1);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(mtime, QFileDevice::FileModificationTime));
    }
    ResumePositions positions(state_path());
    positions.remember(path, 9000);
    QVERIFY(positions.save());
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Append));
        if (grow)
            file.write("more");
        // Closing flushes the appended bytes before the time is set. Flushed afterwards, they
        // would give the file a new modification time and spoil the row that changes the size
        // alone.
        file.close();
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(mtime.addSecs(mtime_shift_s), QFileDevice::FileModificationTime));
    }
    ResumePositions again(state_path());
    again.load();
    QCOMPARE(again.position_for(path).has_value(), kept);
    // The same rule is checked one level up. PlaybackResume takes ownership of the list, which is
    // then loaded through positions(); no rewind is set, so a kept position comes back as 9000
    // unchanged.
    PlaybackResume resume(std::make_unique<ResumePositions>(state_path()));
    resume.positions()->load();
    QCOMPARE(resume.start_for(path), kept ? std::optional<qint64>(9000) : std::nullopt);
}

void TestResumePositions::oldest_dropped_after_a_thousand()
{
    QTemporaryDir many;
    QStringList files;
    // The bound is inclusive to make one file more than the list may hold.
    for (int i = 0; i <= ResumePositions::MAX_FILES; ++i) {
        const QString path = many.filePath(QStringLiteral("f%1.wav").arg(i));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        files << path;
    }
    ResumePositions positions(state_path());
    for (int i = 0; i < ResumePositions::MAX_FILES; ++i)
        positions.remember(files[i], 1000 + i);
    // Played again, the first file is the most recent and survives; the second is now oldest.
    positions.remember(files[0], 42);
    // This addition goes over the limit and pushes out files[1]. files[2] survives with 1000 + 2 =
    // 1002.
    positions.remember(files[ResumePositions::MAX_FILES], 7);
    QVERIFY(positions.save());

    ResumePositions again(state_path());
    again.load();
    QCOMPARE(again.entries().size(), ResumePositions::MAX_FILES);
    QCOMPARE(again.position_for(files[0]), std::optional<qint64>(42));
    QVERIFY(!again.position_for(files[1]));
    QCOMPARE(again.position_for(files[2]), std::optional<qint64>(1002));
    QCOMPARE(again.position_for(files[ResumePositions::MAX_FILES]), std::optional<qint64>(7));
}

void TestResumePositions::unreadable_contents_moved_aside_data()
{
    // Each row is the complete content of the positions file. A file of zero bytes counts as
    // unreadable, whereas a missing one simply gives an empty list. The last row is well formed
    // except for two bytes that can't occur in UTF-8.
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("not JSON") << QByteArray("{\"files\": [");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a list") << QByteArray("[1, 2]");
    QTest::newRow("files not a list") << QByteArray(R"({"version": 1, "files": {}})");
    QTest::newRow("not UTF-8") << QByteArray("{\"files\": [\"\xff\xfe\"]}");
}

void TestResumePositions::unreadable_contents_moved_aside()
{
    QFETCH(QByteArray, contents);
    // init() removed the folder, and opening a QFile for writing doesn't create one.
    QVERIFY(QDir().mkpath(QFileInfo(state_path()).absolutePath()));
    {
        QFile file(state_path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    ResumePositions positions(state_path());
    positions.load();
    QVERIFY(positions.entries().isEmpty());
    // The file is moved, not copied: the old name is free again and the only copy under the new
    // name holds the same bytes.
    QVERIFY(!QFile::exists(state_path()));
    const QStringList aside = QDir(QFileInfo(state_path()).absolutePath())
                                  .entryList({QStringLiteral("positions.json.unreadable-*")});
    QCOMPARE(aside.size(), 1);
    QFile kept(QFileInfo(state_path()).absolutePath() + QLatin1Char('/') + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), contents);
    // The program goes on and writes a fresh list.
    positions.remember(make_file(QStringLiteral("c.wav")), 3000);
    QVERIFY(positions.save());
    ResumePositions again(state_path());
    again.load();
    QCOMPARE(again.entries().size(), 1);
}

void TestResumePositions::damaged_entry_costs_only_its_own()
{
    const QString a = make_file(QStringLiteral("a.wav"));
    ResumePositions positions(state_path());
    positions.remember(a, 5000);
    QVERIFY(positions.save());
    QFile file(state_path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // Puts an object whose path is a number and a bare string ahead of the good entry. The search
    // text relies on the layout save() writes, including the space after the colon.
    text.replace("\"files\": [", "\"files\": [\n    {\"path\": 12},\n    \"x\",");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    ResumePositions again(state_path());
    again.load();
    QCOMPARE(again.position_for(a), std::optional<qint64>(5000));
    // Bad entries are skipped one by one; the file itself stays in place, unlike one that can't be
    // read as a whole.
    QVERIFY(QFile::exists(state_path()));
}

void TestResumePositions::state_directory_data()
{
    QTest::addColumn<QString>("xdg_state_home");
    QTest::addColumn<QString>("expected");
    const QString home = QDir::homePath();
    QTest::newRow("XDG_STATE_HOME") << "/var/tmp/st"
                                    << "/var/tmp/st/Quillory/positions.json";
    QTest::newRow("unset") << "" << home + "/.local/state/Quillory/positions.json";
    QTest::newRow("relative is ignored") << "st" << home + "/.local/state/Quillory/positions.json";
}

void TestResumePositions::state_directory()
{
    QFETCH(QString, xdg_state_home);
    QFETCH(QString, expected);
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", xdg_state_home.toLocal8Bit());
    // The path follows the variable's current value at the time of the call, so rows within one
    // process can get different results.
    QCOMPARE(ResumePositions::default_path(), expected);
    qputenv("XDG_STATE_HOME", saved);
}

void TestResumePositions::resume_after_pause_data()
{
    QTest::addColumn<int>("rewind");
    QTest::addColumn<qlonglong>("paused");
    QTest::addColumn<qlonglong>("resumed");
    // The rewind is limited to 0 to 5000 ms before it is subtracted, and the result never goes
    // below 0. So 10000 - 1500 gives 8500, 700 - 1000 gives 0, 9000 counts as 5000, and -250
    // counts as 0.
    QTest::newRow("off") << 0 << 10000LL << 10000LL;
    QTest::newRow("1.5 s") << 1500 << 10000LL << 8500LL;
    QTest::newRow("clamped at 0") << 1000 << 700LL << 0LL;
    QTest::newRow("at most 5 s") << 9000 << 10000LL << 5000LL;
    QTest::newRow("negative is off") << -250 << 10000LL << 10000LL;
}

void TestResumePositions::resume_after_pause()
{
    QFETCH(int, rewind);
    QFETCH(qlonglong, paused);
    QFETCH(qlonglong, resumed);
    // Resuming after a pause needs no stored positions, so a null list is accepted here.
    PlaybackResume resume(nullptr);
    resume.set_rewind_ms(rewind);
    QCOMPARE(resume.resume_from(paused), resumed);
}

void TestResumePositions::start_of_a_dictation_picked_again_data()
{
    QTest::addColumn<int>("rewind");
    QTest::addColumn<qlonglong>("left_at");
    QTest::addColumn<qlonglong>("duration");
    QTest::addColumn<qlonglong>("start"); // -1: from the beginning
    QTest::newRow("where it stopped") << 0 << 20000LL << 60000LL << 20000LL;
    QTest::newRow("minus the rewind") << 2000 << 20000LL << 60000LL << 18000LL;
    // A start of 0 reached by the rewind is still a remembered position, distinct from the last
    // two rows, where nothing is offered.
    QTest::newRow("rewind past the start") << 2000 << 1500LL << 60000LL << 0LL;
    // With a duration of 0 the end can't be judged, so the position is kept. Known to be 60000,
    // the duration makes 59500 count as finished, only 500 ms before the end.
    QTest::newRow("duration unknown") << 0 << 20000LL << 0LL << 20000LL;
    QTest::newRow("left at the end: finished") << 0 << 59500LL << 60000LL << -1LL;
    QTest::newRow("left at the start") << 0 << 0LL << 60000LL << -1LL;
}

void TestResumePositions::start_of_a_dictation_picked_again()
{
    QFETCH(int, rewind);
    QFETCH(qlonglong, left_at);
    QFETCH(qlonglong, duration);
    QFETCH(qlonglong, start);
    const QString a = make_file(QStringLiteral("a.wav"));
    {
        PlaybackResume first_run(std::make_unique<ResumePositions>(state_path()));
        // No save() follows, so leaving a recording must itself get the position to disk. The
        // rewind is not set in this run: what is stored is the raw position, and the later run
        // subtracts its own rewind, as in 20000 - 2000 = 18000.
        first_run.leave(a, left_at, duration);
    }
    // A later run, from the file on disk.
    PlaybackResume resume(std::make_unique<ResumePositions>(state_path()));
    resume.positions()->load();
    resume.set_rewind_ms(rewind);
    QCOMPARE(resume.start_for(a), start < 0 ? std::nullopt : std::optional<qint64>(start));
}

QTEST_GUILESS_MAIN(TestResumePositions)
#include "test_resume_positions.moc"
