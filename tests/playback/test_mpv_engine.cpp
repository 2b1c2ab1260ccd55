/*
 * Plays short real files through MpvEngine and judges it by its signals and by the state, position
 * and source it reports. initTestCase first plants an mpv configuration that must have no effect
 * and writes the 0.8 s file the tests share; each test then makes an engine of its own. Loading
 * finishes some time after load() returns, so tests wait for a positive duration before they rely
 * on the file, and failures are awaited as error_occurred signals.
 */
#include "audio_fixtures.h"
#include "mpv_engine.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <sys/stat.h>

// The libmpv engine as the program sees it: its own set-up whatever the user's mpv has, the
// file kept at its end, and unplayable files reported in French without harm to the next.
class TestMpvEngine : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QString _short; // 0.8 s
    // The file the planted script would create; as long as it is absent, the script has not run.
    QString _marker;

    // Polls the duration while the event loop runs. This also works after a failed load, because
    // the duration is then back at 0.
    static void wait_loaded(MpvEngine &engine)
    {
        QTRY_VERIFY_WITH_TIMEOUT(engine.duration_ms() > 0, 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // A user's mpv set-up that would change everything if it were read: faster, quieter,
        // muted, and a script that leaves a mark.
        QVERIFY(qEnvironmentVariable("HOME").contains(QLatin1String("home-test_mpv_engine")));
        // The check on HOME above comes before any writing: in a real home folder, the lines below
        // would overwrite the user's own mpv.conf.
        const QString config = QDir::home().filePath(QStringLiteral(".config/mpv"));
        QVERIFY(QDir().mkpath(config + QStringLiteral("/scripts")));
        QVERIFY(write_bytes(config + QStringLiteral("/mpv.conf"),
                            "speed=2\nvolume=10\nmute=yes\naf=lavfi=[asetrate=8000]\n"));
        _marker = _dir.filePath(QStringLiteral("script-ran"));
        QVERIFY(write_bytes(config + QStringLiteral("/scripts/mark.lua"),
                            "io.open('" + _marker.toUtf8() + "', 'w'):close()\n"));
        // mpv takes its configuration folder from MPV_HOME when that is set, so the planted files
        // are the ones it would find. It is set before the first engine exists.
        qputenv("MPV_HOME", config.toUtf8());
        _short = _dir.filePath(QStringLiteral("court.wav"));
        // 12800 frames at 16000 per second last 0.8 s, the 800 ms that end_keeps_the_file expects.
        QVERIFY(write_wav16(_short, 1, 16000, 12800, [](std::int64_t f, int) {
            return 0.3 * std::sin(static_cast<double>(f) * 0.1);
        }));
    }

    void users_mpv_setup_is_ignored()
    {
        MpvEngine engine;
        QVERIFY(engine.available());
        engine.load(_short);
        wait_loaded(engine);
        engine.play();
        // Some real playback plus another 300 ms gives the script time to leave its mark before
        // its absence is checked.
        QTRY_VERIFY_WITH_TIMEOUT(engine.position_ms() > 200, 5000);
        QTest::qWait(300);
        // The planted file asks for speed 2, volume 10 and mute, so each of these three values
        // would differ if it were read.
        QCOMPARE(engine.rate(), 1.0);
        QCOMPARE(engine.volume(), 1.0);
        QVERIFY(!engine.muted());
        QVERIFY(!QFile::exists(_marker));
    }

    // At the end the file stays loaded at its end: back to the start and skips still work,
    // and play starts it again.
    void end_keeps_the_file()
    {
        MpvEngine engine;
        QSignalSpy ends(&engine, &PlaybackEngine::end_of_media);
        QSignalSpy errors(&engine, &PlaybackEngine::error_occurred);
        // Set before the load; the last rate check shows that it outlives the load, two ends and a
        // restart.
        engine.set_rate(2.0);
        engine.load(_short);
        wait_loaded(engine);
        // Duration and positions are counted in the file's own time: 800 ms, although at speed 2
        // it plays in about 400.
        QCOMPARE(engine.duration_ms(), 800);
        engine.play();
        QVERIFY(ends.wait(5000));
        QCOMPARE(engine.state(), PlaybackState::Stopped);
        QCOMPARE(engine.source(), _short);
        QCOMPARE(engine.position_ms(), 800);
        // Seeking after the end needs no new load, and the new position can be read at once.
        engine.seek(300);
        QCOMPARE(engine.position_ms(), 300);
        engine.play();
        QCOMPARE(engine.state(), PlaybackState::Playing);
        // From 300 ms, the remaining 500 ms take about 250 at speed 2. The count below then
        // requires exactly one signal for each end reached.
        QVERIFY(ends.wait(5000));
        QCOMPARE(ends.count(), 2);
        engine.play();
        // No seek this time: play from the end must start over. A position under 700 shows that it
        // has left 800, and at speed 2 it stays in that range for about 350 ms.
        QTRY_VERIFY_WITH_TIMEOUT(engine.position_ms() > 0 && engine.position_ms() < 700, 2000);
        QCOMPARE(engine.rate(), 2.0);
        QCOMPARE(errors.count(), 0);
    }

    // Without libmpv nothing plays, nothing waits for it, and the user is told why.
    void missing_libmpv_is_reported()
    {
        // The second argument names a library that does not exist, which stands for a machine
        // without libmpv.
        MpvEngine engine(nullptr, "libquillory-absent-mpv.so.0");
        QSignalSpy errors(&engine, &PlaybackEngine::error_occurred);
        // All four calls are made before the error arrives, so the engine has to accept them
        // without yet reporting that it cannot play.
        engine.set_rate(2.0);
        engine.load(_short);
        engine.play();
        engine.seek(300);
        QVERIFY(errors.wait(5000));
        const QString says =
            QStringLiteral("Lecture impossible : la bibliothèque de lecture libmpv n'est pas "
                           "installée.");
        // One message for the whole series of calls, not one for each.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), says);
        QCOMPARE(engine.state(), PlaybackState::Stopped);
        QVERIFY(engine.source().isEmpty());
        // The seek to 300 leaves no trace, as no file is loaded.
        QCOMPARE(engine.position_ms(), 0);
        QVERIFY(!engine.available());
        // A later load reports the reason again, so a second attempt does not fail in silence.
        engine.load(_short);
        QVERIFY(errors.wait(5000));
        QCOMPARE(errors.count(), 2);
        QCOMPARE(errors.last().first().toString(), says);
        engine.play();
        QCOMPARE(engine.state(), PlaybackState::Stopped);
    }

    void unplayable_files_data()
    {
        // `says` is the part of the message that tells the cases apart: the file's name, or a
        // phrase giving the reason.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");
        QTest::newRow("text named .wav") << QStringLiteral("texte.wav") << QByteArray("bonjour\n")
                                         << QStringLiteral("texte.wav");
        QTest::newRow("empty") << QStringLiteral("vide.wav") << QByteArray()
                               << QStringLiteral("vide.wav");
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // d of ds2 is one. The length 4 counts the first byte and the three letters.
        QTest::newRow("ds2 of no free codec") << QStringLiteral("dictee.ds2")
                                              << QByteArray("\x03"
                                                            "ds2",
                                                            4) +
                                                     QByteArray(4096, '\x5a')
                                              << QStringLiteral("dictee.ds2");
        // unplayable_files also reads "introuvable" as the sign not to create the file.
        QTest::newRow("missing") << QStringLiteral("absent.wav") << QByteArray()
                                 << QStringLiteral("introuvable");
        // There, but no audio file: said so, not "missing".
        QTest::newRow("a pipe") << QStringLiteral("tube.wav") << QByteArray("fifo")
                                << QStringLiteral("n'est pas un fichier audio lisible");
        // Here the bytes are the target of the link, not the content of a file.
        QTest::newRow("a link to /dev/zero")
            << QStringLiteral("zero.wav") << QByteArray("/dev/zero")
            << QStringLiteral("n'est pas un fichier audio lisible");
    }

    void unplayable_files()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        const QString path = _dir.filePath(name);
        // Opening a pipe that has no writer blocks and /dev/zero has no end, so an engine that
        // simply read them would hang; the wait for an error below would then time out.
        if (name == QLatin1String("tube.wav"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (name == QLatin1String("zero.wav"))
            QVERIFY(QFile::link(QString::fromLatin1(bytes), path));
        else if (says != QLatin1String("introuvable"))
            QVERIFY(write_bytes(path, bytes));
        MpvEngine engine;
        QSignalSpy errors(&engine, &PlaybackEngine::error_occurred);
        engine.load(path);
        // Called before the failure is known; the pending play must not leave the engine in the
        // Playing state.
        engine.play();
        QVERIFY(errors.wait(5000));
        const QString message = errors.first().first().toString();
        QVERIFY2(message.startsWith(QStringLiteral("Lecture impossible")), qPrintable(message));
        QVERIFY2(message.contains(says), qPrintable(message));
        QCOMPARE(engine.state(), PlaybackState::Stopped);
        QVERIFY(engine.source().isEmpty());
        // The same engine is used again below, and wait_loaded would return at once if an old
        // duration were still there.
        QCOMPARE(engine.duration_ms(), 0);
        // The next file plays normally.
        engine.load(_short);
        wait_loaded(engine);
        engine.play();
        QTRY_VERIFY_WITH_TIMEOUT(engine.position_ms() > 100, 5000);
        // Still the one error of the bad file: loading and playing the good one adds none.
        QCOMPARE(errors.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestMpvEngine)
#include "test_mpv_engine.moc"
