#include "e2e_support.h"
#include "other_x_client.h"
#include "sink_recorder.h"
#include "wav_fixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <cmath>

namespace {

constexpr int STEP_HZ = 100;
constexpr int FIRST_HZ = 300;
constexpr int WINDOW_MS = 50;

// One second of each tone, 300 Hz, 400 Hz, ...: where playback is, and how fast it goes, is
// heard in the tone.
bool write_steps(const QString &path, int seconds)
{
    const int rate = 16000;
    QByteArray data;
    for (int i = 0; i < seconds * rate; ++i) {
        const double hz = FIRST_HZ + STEP_HZ * (i / rate);
        const auto sample = static_cast<qint16>(16000 * std::sin(2 * M_PI * hz * i / rate));
        char le[2];
        qToLittleEndian(sample, le);
        data.append(le, 2);
    }
    QFile file(path);
    const QByteArray wav = mono_wav_bytes(rate, data);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

bool key(const char *keys)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
    return process.waitForFinished(5000) && process.exitCode() == 0;
}

// Runs of one tone (its step, its length in windows) and of silence (step -1).
struct Run
{
    int step;
    int windows;
};

QList<Run> runs_of(const std::vector<TestSink::Window> &windows)
{
    QList<Run> runs;
    for (const TestSink::Window &w : windows) {
        // Loud but below the first tone: the fade of a pause, not a tone.
        const int step =
            w.rms > 0.05 ? std::max(-1, int(std::lround((w.hz - FIRST_HZ) / STEP_HZ))) : -1;
        if (!runs.isEmpty() && runs.last().step == step)
            ++runs.last().windows;
        else
            runs.append({step, 1});
    }
    // A window across two tones reads as neither: it joins the run before it.
    QList<Run> joined;
    for (const Run &run : runs) {
        if (!joined.isEmpty() && run.windows == 1 && run.step >= 0)
            ++joined.last().windows;
        else if (!joined.isEmpty() && joined.last().step == run.step)
            joined.last().windows += run.windows;
        else
            joined.append(run);
    }
    return joined;
}

QString describe(const QList<Run> &runs)
{
    QStringList parts;
    for (const Run &run : runs)
        parts << QStringLiteral("%1×%2").arg(run.step).arg(run.windows);
    return parts.join(QLatin1Char(' '));
}

QByteArray settings_with_keys(const QString &folder, bool keys)
{
    QJsonObject settings{{"pedal", QJsonObject{{"enabled", false}}},
                         {"recent", QJsonArray{folder}}};
    if (keys)
        settings.insert("global_shortcuts", QJsonObject{{"play-pause", "Ctrl+Alt+P"},
                                                        {"rewind", "Ctrl+Alt+R"},
                                                        {"faster", "Ctrl+Alt+F"},
                                                        {"next", "Ctrl+Alt+N"}});
    return QJsonDocument(settings).toJson();
}

} // namespace

// The typist types in another program; the global keys reach Quillory all the same, heard at
// the sound server, and the focus never leaves the other program.
class TestE2eGlobalKeys : public E2eTest
{
    Q_OBJECT

private Q_SLOTS:
    void keys_act_while_another_program_has_the_focus()
    {
        TestSink sink;
        QVERIFY2(sink.ok(), "no sound server: run the tests through tools/test.sh");
        E2eSession app;
        const QString folder = app.home() + QStringLiteral("/Dictées");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(write_steps(folder + QStringLiteral("/paliers.wav"), 14));
        app.write_settings(settings_with_keys(folder, true));
        app.set_env(QStringLiteral("PULSE_SINK"), sink.name());
        QVERIFY2(app.start(), app.output().constData());

        OtherClient editor;
        QVERIFY(editor.ok());
        // The program holds its keys: no other program can have them now.
        QVERIFY(!editor.grab(QStringLiteral("p")));
        editor.focus();
        QTRY_VERIFY(editor.has_focus());

        QVERIFY(sink.record());
        QVERIFY(key("ctrl+alt+n"));
        QTest::qWait(1000);
        QVERIFY(key("ctrl+alt+p")); // plays
        QTest::qWait(3200);
        QVERIFY(key("ctrl+alt+p")); // pauses
        QTest::qWait(1000);
        QVERIFY(key("ctrl+alt+p")); // plays on
        QTest::qWait(1500);
        QVERIFY(key("ctrl+alt+r")); // back 3 s
        QTest::qWait(1200);
        QVERIFY(key("ctrl+alt+f")); // 1.25×
        QTest::qWait(3600);
        const QList<Run> runs = runs_of(TestSink::windows(sink.stop(), WINDOW_MS));
        const QString heard = describe(runs);
        qInfo("heard (step×%d ms): %s", WINDOW_MS, qPrintable(heard));

        QVERIFY(editor.has_focus());
        QCOMPARE(editor.presses(QStringLiteral("p")) + editor.presses(QStringLiteral("r")) +
                     editor.presses(QStringLiteral("f")),
                 0);

        // Played from the start, paused at least 0.6 s in the fourth tone, then on from there.
        int pause = -1;
        for (int i = 1; i + 1 < runs.size(); ++i)
            if (runs[i].step < 0 && runs[i].windows >= 12 && runs[i - 1].step >= 2)
                pause = i;
        QVERIFY2(pause > 0, qPrintable(heard));
        QVERIFY2(runs[pause + 1].step - runs[pause - 1].step <= 1 &&
                     runs[pause + 1].step >= runs[pause - 1].step,
                 qPrintable(heard));
        QVERIFY2(runs.first().step <= 0 || runs[0].step < 0, qPrintable(heard));
        // A rewind: a tone heard again after a higher one, without a pause between.
        int rewind = -1;
        for (int i = pause + 2; i < runs.size() && rewind < 0; ++i)
            if (runs[i].step >= 0 && runs[i - 1].step >= 0 && runs[i].step <= runs[i - 1].step - 2)
                rewind = i;
        QVERIFY2(rewind > 0, qPrintable(heard));
        // Whole tones lasted a second before the speed change and 0.8 s after it.
        bool normal = false;
        for (int i = 1; i < pause - 1; ++i)
            normal = normal || (runs[i].windows >= 18 && runs[i].windows <= 22);
        QVERIFY2(normal, qPrintable(heard));
        const Run last_whole = runs[runs.size() - 2];
        QVERIFY2(last_whole.step >= 0 && last_whole.windows >= 14 && last_whole.windows <= 18,
                 qPrintable(heard));

        QCOMPARE(app.close_window(), 0);
        // Released at close: the other program can have the key now.
        QVERIFY(editor.grab(QStringLiteral("p")));
    }

    // Without keys chosen, the program takes none: every key stays free for other programs.
    void no_key_grabbed_when_none_is_set()
    {
        E2eSession app;
        const QString folder = app.home() + QStringLiteral("/Dictées");
        QVERIFY(QDir().mkpath(folder));
        app.write_settings(settings_with_keys(folder, false));
        QVERIFY2(app.start(), app.output().constData());
        OtherClient editor;
        QVERIFY(editor.ok());
        for (const QString &keysym :
             {QStringLiteral("p"), QStringLiteral("r"), QStringLiteral("f"), QStringLiteral("n"),
              QStringLiteral("space"), QStringLiteral("Left"), QStringLiteral("F9")})
            QVERIFY2(editor.grab(keysym), qPrintable(keysym));
        QCOMPARE(app.close_window(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eGlobalKeys)
#include "test_e2e_global_keys.moc"
