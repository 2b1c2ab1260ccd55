/*
 * Keeps one program window open and starts a short-lived second process for each command, then
 * checks from outside that the window obeyed. remote() runs such a process and reports its status,
 * error text and duration. Since a command can return before its effect is visible, most effects
 * are polled until they appear. The long test is one chain in which each step starts from the
 * state the step before it left, so its order matters; the other tests cover commands with no
 * window to take them and an action the window must refuse.
 */
#include "e2e_support.h"
#include "sink_recorder.h"
#include "wav_fixture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <algorithm>

// Xlib's macros (Bool, None) after every Qt header.
#include "x11_clipboard.h"

namespace {

const QString BINARY = QStringLiteral(QUILLORY_BINARY);

// A command that doesn't end in time keeps the defaults: -1, no text and 0 ms.
struct Ended
{
    int exit_code = -1;
    QByteArray err;
    qint64 ms = 0;
};

// "quillory --NAME" as a desktop shortcut runs it, with the session's bus and display.
Ended remote(const QString &name, const QString &home,
             const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment(),
             const QStringList &before = {})
{
    // HOME and the platform are set over whatever `base` holds; everything else, such as a removed
    // bus address, stays as the caller prepared it.
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    // Options in `before` come first: with "-platform", "xcb" and the name "pause" the program
    // gets "-platform xcb --pause".
    process.start(BINARY, before + QStringList{QStringLiteral("--") + name});
    Ended ended;
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(2000);
        return ended;
    }
    // Covers starting the process as well as its run; the value is logged and not compared with a
    // limit.
    ended.ms = clock.elapsed();
    ended.err = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        ended.exit_code = process.exitCode();
    return ended;
}

// The metadata arrives as a D-Bus argument still to be unpacked, so it is streamed into a map
// first. Its URL is turned into a local path, which undoes the percent encoding, and cut to the
// file name. A map without a URL gives an empty name, and polling goes on.
QString playing_file()
{
    const QDBusArgument arg = mpris_property(QStringLiteral("Metadata")).value<QDBusArgument>();
    QVariantMap map;
    arg >> map;
    return QFileInfo(QUrl(map.value(QStringLiteral("xesam:url")).toString()).toLocalFile())
        .fileName();
}

qint64 position_ms()
{
    // MPRIS counts in microseconds; the division drops the rest, so 2500900 becomes 2500.
    return mpris_property(QStringLiteral("Position")).toLongLong() / 1000;
}

// One "name=STATUS" entry per file in the order of the list, such as "a.wav=SUSPENDED". A list not
// yet written gives an empty result, which lets callers poll for it.
QStringList statuses_on_disk(const QString &folder)
{
    QFile file(folder + QStringLiteral("/.quillory.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QJsonValue &v : QJsonDocument::fromJson(file.readAll()).array())
        out << QFileInfo(v[QStringLiteral("path")].toString()).fileName() + QLatin1Char('=') +
                   v[QStringLiteral("status")].toString();
    return out;
}

// How loud the sink is over the next `ms`.
double loudness(TestSink &sink, int ms)
{
    // A recording that couldn't start gives -1, a value no real level takes.
    if (!sink.record())
        return -1;
    QTest::qWait(ms);
    // Takes the loudest window rather than an average: one loud stretch is enough to count as
    // sound, and a result near zero means that every window was quiet.
    double loudest = 0;
    for (const TestSink::Window &w : TestSink::windows(sink.stop()))
        loudest = std::max(loudest, w.rms);
    return loudest;
}

} // namespace

// Each remote command against the window's state, read over MPRIS, the list file, the sound
// and the clipboard; the command returns at once and never opens a window.
class TestE2eRemote : public E2eTest
{
    Q_OBJECT

private Q_SLOTS:
    void commands_drive_the_open_window()
    {
        TestSink sink;
        QVERIFY2(sink.ok(), "no sound server: run the tests through tools/test.sh");
        E2eSession app;
        const QString folder = app.home() + QStringLiteral("/Dictées");
        QVERIFY(QDir().mkpath(folder));
        // Thirty seconds each leave room for the seeks, recordings and waits below while a.wav
        // plays on.
        for (const char *name : {"a.wav", "b.wav", "c.wav"})
            QVERIFY(write_wav(folder + QLatin1Char('/') + QLatin1String(name), 30.0));
        app.write_settings(QJsonDocument(QJsonObject{
                                             {"pedal", QJsonObject{{"enabled", false}}},
                                             {"recent", QJsonArray{folder}},
                                         })
                               .toJson());
        // PulseAudio clients send their sound to the sink named here. It has to be set before the
        // start, and the sink has to exist by then.
        app.set_env(QStringLiteral("PULSE_SINK"), sink.name());
        QVERIFY2(app.start(), app.output().constData());
        const QString home = app.home();
        // True only for status 0 with nothing on the error output. That says the command was
        // accepted; its effect is checked separately after each call.
        auto send = [&](const char *name) {
            const Ended ended = remote(QString::fromLatin1(name), home);
            qInfo("--%s: %lld ms", name, ended.ms);
            return ended.exit_code == 0 && ended.err.isEmpty();
        };

        // Nothing has been picked so far, so the first "next" goes to the first file of the list.
        QVERIFY(send("next"));
        QTRY_COMPARE(playing_file(), QStringLiteral("a.wav"));
        QVERIFY(send("play"));
        QTRY_COMPARE(mpris_property(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Playing"));
        QVERIFY(send("pause"));
        QTRY_COMPARE(mpris_property(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Paused"));
        QVERIFY(send("play-pause"));
        QTRY_COMPARE(mpris_property(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Playing"));

        // Playback runs on during the jumps, so the limits are loose. From 4000 ms, "forward" must
        // reach at least 6500; from 7000, "rewind" must fall below 5500.
        const qint64 before = position_ms();
        QVERIFY(send("forward"));
        QTRY_VERIFY(position_ms() >= before + 2500);
        const qint64 ahead = position_ms();
        QVERIFY(send("rewind"));
        QTRY_VERIFY(position_ms() < ahead - 1500);

        QVERIFY(send("faster"));
        // QCOMPARE allows for rounding between doubles, which matters for a value like the 0.9
        // below. Rate and volume both return to 1.0, so the loudness checks that follow start from
        // normal playback.
        QTRY_COMPARE(mpris_property(QStringLiteral("Rate")).toDouble(), 1.25);
        QVERIFY(send("slower"));
        QTRY_COMPARE(mpris_property(QStringLiteral("Rate")).toDouble(), 1.0);
        QVERIFY(send("volume-down"));
        QTRY_COMPARE(mpris_property(QStringLiteral("Volume")).toDouble(), 0.9);
        QVERIFY(send("volume-up"));
        QTRY_COMPARE(mpris_property(QStringLiteral("Volume")).toDouble(), 1.0);

        // Sound has to be there first, or the silence after "mute" would prove nothing. The gap
        // between 0.1 and 0.01 keeps the two cases well apart.
        QVERIFY(loudness(sink, 500) > 0.1);
        QVERIFY(send("mute"));
        // Gives sound already on its way to the sink time to run out before the recording starts.
        QTest::qWait(300);
        QVERIFY(loudness(sink, 500) < 0.01);
        QVERIFY(send("mute"));
        QTest::qWait(300);
        QVERIFY(loudness(sink, 500) > 0.1);

        // The voice filters, as their commands leave them in the settings file.
        auto stored = [&app](const char *key) {
            // Reads the settings afresh at each call. A missing key gives an undefined value,
            // equal to none of the expected ones, so polling continues until the program has
            // saved.
            return QJsonDocument::fromJson(app.read_settings())
                .object()
                .value(QStringLiteral("playback"))
                .toObject()
                .value(QLatin1String(key));
        };
        QVERIFY(send("noise-reduction"));
        QTRY_COMPARE(stored("noise_reduction"), QJsonValue(true));
        QVERIFY(send("steady-level"));
        QTRY_COMPARE(stored("steady_level"), QJsonValue(true));
        QVERIFY(send("next-channel"));
        QTRY_COMPARE(stored("channel"), QJsonValue(QStringLiteral("left")));
        // The same command switches back off. Levelling and the left channel stay on, and the
        // recording after it checks that sound still comes through with them.
        QVERIFY(send("noise-reduction"));
        QTRY_COMPARE(stored("noise_reduction"), QJsonValue(false));
        QVERIFY(loudness(sink, 500) > 0.1);

        QTest::qWait(1200);
        QVERIFY(send("timestamp"));
        // Read just after the command has returned, so it may lie slightly past the moment that
        // was stamped.
        const qint64 heard = position_ms();
        const QString stamp = x11_clipboard_text();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\[00:00:\\d\\d\\]$")).match(stamp).hasMatch(),
                 qPrintable(stamp));
        // In "[00:00:07]" the seconds are the two characters from index 7. With 7400 ms heard, 7
        // is compared with 7, and one second either way is accepted for the time between stamp and
        // reading.
        QVERIFY2(std::abs(stamp.mid(7, 2).toInt() - heard / 1000) <= 1, qPrintable(stamp));

        QVERIFY(send("stop"));
        QTRY_COMPARE(mpris_property(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Stopped"));

        QVERIFY(send("next"));
        QTRY_COMPARE(playing_file(), QStringLiteral("b.wav"));
        QVERIFY(send("previous"));
        QTRY_COMPARE(playing_file(), QStringLiteral("a.wav"));
        // Applies to the current file, a.wav, so it has to come before the move to b.wav.
        QVERIFY(send("mark-suspended"));
        QVERIFY(send("next"));
        QTRY_COMPARE(playing_file(), QStringLiteral("b.wav"));
        // One command with two effects: b.wav is marked done and c.wav becomes the current file.
        QVERIFY(send("done-next"));
        QTRY_COMPARE(statuses_on_disk(folder),
                     (QStringList{"a.wav=SUSPENDED", "b.wav=DONE", "c.wav=TODO"}));
        QTRY_COMPARE(playing_file(), QStringLiteral("c.wav"));
        // `stored` is the expected status here and hides the settings lambda of the same name.
        for (const auto &[name, stored] : {std::pair{"mark-todo", "TODO"},
                                           {"mark-in-progress", "IN_PROGRESS"},
                                           {"mark-done", "DONE"}}) {
            QVERIFY(send(name));
            // Saves the list at once, so that each mark can be read from disk before the next one
            // replaces it.
            QVERIFY(app.send_keys({QStringLiteral("ctrl+s")}));
            QTRY_VERIFY(statuses_on_disk(folder).contains(QStringLiteral("c.wav=") +
                                                          QLatin1String(stored)));
        }
        // Nothing of this came forward: the window is where the typist left it.
        QCOMPARE(app.close_window(), 0);

        // No window open: a message, status 1, and no window. The bus lets the closed window's
        // name go a moment after its process ended.
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("io.github.talvenne.Quillory")));
        // Runs with the closed window's home, so a folder in its settings doesn't make the command
        // open a window either.
        const Ended alone = remote(QStringLiteral("play-pause"), home);
        QCOMPARE(alone.exit_code, 1);
        QCOMPARE(alone.err, QByteArray("quillory : aucune fenêtre de Quillory n'est ouverte ; "
                                       "« --play-pause » n'a pas été envoyée.\n"));
    }

    // Without a session bus at all, the same answer, and nothing is written.
    void no_bus_no_window()
    {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // Clients may look for a bus socket in this directory too. As it is the empty home itself,
        // the last check covers files written to either place.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        const Ended ended = remote(QStringLiteral("next"), home.path(), env);
        QCOMPARE(ended.exit_code, 1);
        QVERIFY2(ended.err.startsWith("quillory : aucune fenêtre de Quillory n'est ouverte"),
                 ended.err.constData());
        QVERIFY(QDir(home.path()).isEmpty());
    }

    // A toolkit option beside the command: the same answer, from after the toolkit started.
    void toolkit_option_beside_a_command()
    {
        QTemporaryDir home;
        // Talks to the real session bus, so no window of the program may be open on it;
        // commands_drive_the_open_window closes its own before this test runs.
        const Ended ended =
            remote(QStringLiteral("pause"), home.path(), QProcessEnvironment::systemEnvironment(),
                   {QStringLiteral("-platform"), QStringLiteral("xcb")});
        QCOMPARE(ended.exit_code, 1);
        QCOMPARE(ended.err, QByteArray("quillory : aucune fenêtre de Quillory n'est ouverte ; "
                                       "« --pause » n'a pas été envoyée.\n"));
        QVERIFY(QDir(home.path()).isEmpty());
    }

    // The bus names only the program's own actions.
    void unknown_action_is_refused()
    {
        E2eSession app;
        app.write_settings(R"({"pedal": {"enabled": false}})");
        QVERIFY2(app.start(), app.output().constData());
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("io.github.talvenne.Quillory"),
            QStringLiteral("/io/github/talvenne/Quillory"),
            QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
        // The method takes the action's name, a list of parameters and a map of platform data.
        // Both containers are empty but must be sent for the signature to match.
        call << QStringLiteral("quit") << QVariantList() << QVariantMap();
        const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        QCOMPARE(answer.type(), QDBusMessage::ErrorMessage);
        // A call without an answer in 5 seconds would also come back as an error message, so the
        // name is what tells a refusal from silence.
        QCOMPARE(answer.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
        // The action asked for was "quit": a window still running shows that it wasn't carried
        // out.
        QVERIFY(app.running());
        QCOMPARE(app.close_window(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eRemote)
#include "test_e2e_remote.moc"
