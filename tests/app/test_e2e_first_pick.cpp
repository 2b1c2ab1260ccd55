#include "audio_fixtures.h"
#include "e2e_support.h"
#include "sink_recorder.h"
#include "wav_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <algorithm>

namespace {

const QString BINARY = QStringLiteral(QUILLORY_BINARY);

// What the process has mapped of the player's libraries: "libmpv", "libavcodec" and
// "libavformat", each once.
QStringList player_libraries_mapped(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no maps)")};
    const QByteArray text = maps.readAll();
    QStringList found;
    for (const char *stem : {"/libmpv.so", "/libavcodec.so", "/libavformat.so"}) {
        if (text.contains(stem))
            found << QString::fromLatin1(stem + 1).section(QLatin1Char('.'), 0, 0);
    }
    return found;
}

// "quillory FOLDER" started again: it hands the folder to the open window and ends.
bool hand_over(const QString &folder, const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(BINARY, {folder});
    return second.waitForFinished(15000) && second.exitStatus() == QProcess::NormalExit &&
           second.exitCode() == 0;
}

QJsonObject record(const QString &path, double seconds)
{
    return {{"path", path},
            {"job_number", ""},
            {"author", ""},
            {"work_type", ""},
            {"status", "TODO"},
            {"created", "2026-03-05T14:07:09.000123"},
            {"completed", QJsonValue::Null},
            {"duration_s", seconds},
            {"notes", ""}};
}

QString title_for(const QString &folder)
{
    return QStringLiteral("Quillory  1.0.0 – ") + QDir(folder).dirName();
}

} // namespace

// The real program as a typist uses it: folders opened and looked through load nothing of the
// player's libraries, whatever time passes; the first dictation picked then plays, with what
// was asked of the player before.
class TestE2eFirstPick : public E2eTest
{
    Q_OBJECT

private Q_SLOTS:
    void browsing_loads_no_player_and_the_first_pick_plays()
    {
        TestSink sink;
        QVERIFY2(sink.ok(), "no sound server: run the tests through tools/test.sh");
        E2eSession app;
        const QString folder = app.home() + QStringLiteral("/Dictées");
        const QString archives = folder + QStringLiteral("/Archives");
        QVERIFY(QDir().mkpath(archives));
        QVERIFY(write_wav(folder + QStringLiteral("/a.wav"), 30.0));
        QVERIFY(write_wav(archives + QStringLiteral("/ancienne.wav"), 2.0));
        // An MP3 needs FFmpeg for its length, unless the list already holds it.
        QVERIFY(write_wav(app.home() + QStringLiteral("/source.wav"), 3.0));
        QVERIFY(encode_with_ffmpeg(app.home() + QStringLiteral("/source.wav"),
                                   folder + QStringLiteral("/b.mp3"),
                                   {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}));
        QFile list(folder + QStringLiteral("/.quillory.json"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(QJsonDocument(QJsonArray{record(folder + QStringLiteral("/a.wav"), 30.0),
                                            record(folder + QStringLiteral("/b.mp3"), 3.0)})
                       .toJson());
        list.close();
        app.write_settings(QJsonDocument(QJsonObject{
                                             {"general", QJsonObject{{"auto_play", true}}},
                                             {"pedal", QJsonObject{{"enabled", false}}},
                                             {"recent", QJsonArray{folder}},
                                         })
                               .toJson());
        app.set_env(QStringLiteral("PULSE_SINK"), sink.name());
        QVERIFY2(app.start(), app.output().constData());
        QCOMPARE(app.window_title(), title_for(folder));

        // Looking through the folders: another one opened (its WAV lengths read), the first
        // one again, the speed and volume chosen with no dictation loaded.
        QVERIFY(hand_over(archives, app.home()));
        QTRY_COMPARE_WITH_TIMEOUT(app.window_title(), title_for(archives), 10000);
        QVERIFY(hand_over(folder, app.home()));
        QTRY_COMPARE_WITH_TIMEOUT(app.window_title(), title_for(folder), 10000);
        QVERIFY(app.send_keys({QStringLiteral("bracketright"), QStringLiteral("minus")}));
        // Long past the start, as a user reading the list would be.
        QTest::qWait(2500);
        QCOMPARE(player_libraries_mapped(app.pid()), QStringList());

        // The first pick: the first row, played at once ("general.auto_play").
        QVERIFY(sink.record());
        QVERIFY(app.send_keys({QStringLiteral("ctrl+Down")}));
        QTRY_COMPARE_WITH_TIMEOUT(mpris_property(QStringLiteral("PlaybackStatus")).toString(),
                                  QStringLiteral("Playing"), 10000);
        // Heard over a few seconds: the monitor of a sink left idle hands its first samples
        // over late.
        QTest::qWait(3000);
        double loudest = 0;
        for (const TestSink::Window &w : TestSink::windows(sink.stop()))
            loudest = std::max(loudest, w.rms);
        QVERIFY2(loudest > 0.1, qPrintable(QString::number(loudest)));
        // What was asked before libmpv was there, as libmpv itself reports it.
        QTRY_COMPARE(mpris_property(QStringLiteral("Rate")).toDouble(), 1.25);
        QCOMPARE(mpris_property(QStringLiteral("Volume")).toDouble(), 0.9);
        QVERIFY(player_libraries_mapped(app.pid()).contains(QStringLiteral("libmpv")));
        QCOMPARE(app.close_window(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eFirstPick)
#include "test_e2e_first_pick.moc"
