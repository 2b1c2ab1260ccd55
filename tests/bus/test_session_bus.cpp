/*
 * Checks how the session bus is found from the environment, and that looking for it never launches
 * one. Both tests change DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR for the whole process, and
 * rely on Qt Test running slots in the order they are declared: first without a bus, then with the
 * one given by the test command.
 */
#include "session_bus.h"

#include <QTemporaryDir>
#include <QTest>

class TestSessionBus : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: the shared connection, once made, lives for the whole process.
    void no_bus_is_never_started()
    {
        const QByteArray saved_address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // An empty runtime folder holds no bus socket, so neither variable leads to a bus.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

        QVERIFY(session_bus_address().isEmpty());
        prevent_session_bus_autolaunch();
        // A client library now finds an address that fails at once instead of autolaunching.
        QVERIFY(!qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty());
        QVERIFY(session_bus_address().isEmpty());
        QVERIFY(!session_bus_exists());
        // This disconnected result must not be kept, as the next test expects session_bus() to
        // connect.
        QVERIFY(!session_bus().isConnected());

        qputenv("DBUS_SESSION_BUS_ADDRESS", saved_address);
        qputenv("XDG_RUNTIME_DIR", saved_runtime);
    }

    void runtime_socket_is_found()
    {
        const QByteArray saved_address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (!saved_address.startsWith("unix:path="))
            QSKIP("needs the test command's private session bus");
        // Drops the 10 characters of "unix:path=". Removing "/bus" below then turns /run/x/bus
        // into /run/x, the runtime folder to search.
        const QByteArray socket = saved_address.mid(10);
        QVERIFY(socket.endsWith("/bus"));
        const QByteArray saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", socket.left(socket.size() - 4));

        QCOMPARE(session_bus_address(), QString::fromLocal8Bit(saved_address));
        prevent_session_bus_autolaunch();
        // The address is back in the environment by now, so just the runtime folder is restored at
        // the end.
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), saved_address);
        QVERIFY(session_bus_exists());
        QVERIFY(session_bus().isConnected());

        qputenv("XDG_RUNTIME_DIR", saved_runtime);
    }
};

QTEST_GUILESS_MAIN(TestSessionBus)
#include "test_session_bus.moc"
