#include "mpris_test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// The real program, run with and without a session bus: with one it answers as an MPRIS
// player; without one it runs all the same and leaves no bus daemon behind.
class TestMprisProgram : public QObject
{
    Q_OBJECT

private:
    // Bus daemons launched for a client that found no bus (dbus-launch and the daemon it forks
    // with --print-address), as process ids. Only processes that carry this test's own mark in
    // their environment count, so other test runs' daemons on the machine are never taken.
    static QSet<QString> launched_bus_daemons(const QByteArray &mark)
    {
        QSet<QString> pids;
        const QStringList all =
            run_bus_client(QStringLiteral("pgrep"), {QStringLiteral("-f"), QStringLiteral("dbus")})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &pid : all) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = cmdline.readAll();
            if (!environ.readAll().contains(mark))
                continue;
            if (text.contains("dbus-launch") || text.contains("--print-address"))
                pids.insert(pid);
        }
        return pids;
    }

    static void start(QProcess &program, const QProcessEnvironment &env)
    {
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(QUILLORY_BINARY), {});
    }

    QProcessEnvironment base_env(const QString &home) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        return env;
    }

private slots:
    void answers_on_the_bus()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the test command's private session bus");
        QTemporaryDir home;
        QProcess program;
        start(program, base_env(home.path()));
        QVERIFY(program.waitForStarted(5000));
        // Its own name, or an instance name when a test window on the same bus holds it.
        const QString instance = QStringLiteral("quillory.instance%1").arg(program.processId());
        QString player;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QStringList players =
                    run_bus_client(QStringLiteral("playerctl"), {QStringLiteral("-l")})
                        .split(QLatin1Char('\n'));
                player = players.contains(instance) ? instance : QString();
                if (player.isEmpty() &&
                    run_bus_client(
                        QStringLiteral("gdbus"),
                        {QStringLiteral("call"), QStringLiteral("--session"),
                         QStringLiteral("--dest"), QStringLiteral("org.freedesktop.DBus"),
                         QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/DBus"),
                         QStringLiteral("--method"),
                         QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                         QStringLiteral("org.mpris.MediaPlayer2.quillory")})
                        .contains(QString::number(program.processId())))
                    player = QStringLiteral("quillory");
                return !player.isEmpty();
            }(),
            15000);
        QCOMPARE(run_bus_client(QStringLiteral("playerctl"),
                                {QStringLiteral("-p"), player, QStringLiteral("status")}),
                 QStringLiteral("Stopped"));
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
    }

    void runs_without_a_bus_and_starts_none()
    {
        QTemporaryDir home;
        QTemporaryDir runtime;
        QProcessEnvironment env = base_env(home.path());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // An X display is what a client library would autolaunch a bus through.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the test command's X server");
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const QByteArray mark =
            "QUILLORY_BUS_TEST_MARK=" + QByteArray::number(QCoreApplication::applicationPid()) +
            '\0';
        env.insert(QStringLiteral("QUILLORY_BUS_TEST_MARK"),
                   QString::number(QCoreApplication::applicationPid()));
        const QSet<QString> before = launched_bus_daemons(mark);
        QProcess program;
        start(program, env);
        QVERIFY(program.waitForStarted(5000));
        // Up and running: it writes nothing until closed, so staying alive is what shows.
        QTest::qWait(2500);
        QCOMPARE(program.state(), QProcess::Running);
        QCOMPARE(launched_bus_daemons(mark) - before, QSet<QString>());
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(launched_bus_daemons(mark) - before, QSet<QString>());
    }
};

QTEST_GUILESS_MAIN(TestMprisProgram)
#include "test_mpris_program.moc"
