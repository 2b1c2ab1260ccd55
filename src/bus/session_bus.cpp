/*
 * Finds the login's bus by looking in the environment first and then for the runtime directory's
 * socket. prevent_session_bus_autolaunch() writes the outcome, or NO_BUS_ADDRESS, back into the
 * environment, so it has to run before the first connection.
 */
#include "session_bus.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An address no daemon can be at: connecting fails at once, and nothing is launched.
constexpr const char *NO_BUS_ADDRESS = "unix:path=/nonexistent/quillory-no-session-bus";

QString runtime_bus_socket()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    const QByteArray path = runtime + "/bus";
    struct stat st
    {};
    // A leftover plain file or another user's socket does not count as a bus.
    if (::stat(path.constData(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
        return {};
    return QString::fromLocal8Bit(path);
}

} // namespace

QString session_bus_address()
{
    const QByteArray env = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // NO_BUS_ADDRESS reads as no bus, so the answer is the same before and after
    // prevent_session_bus_autolaunch().
    if (!env.isEmpty())
        return env == NO_BUS_ADDRESS ? QString() : QString::fromLocal8Bit(env);
    const QString socket = runtime_bus_socket();
    return socket.isEmpty() ? QString() : QStringLiteral("unix:path=") + socket;
}

void prevent_session_bus_autolaunch()
{
    if (!qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty())
        return;
    const QString address = session_bus_address();
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            address.isEmpty() ? QByteArray(NO_BUS_ADDRESS) : address.toLocal8Bit());
}

bool session_bus_exists()
{
    return !session_bus_address().isEmpty() && session_bus().isConnected();
}

QDBusConnection session_bus()
{
    // A connection name that was never opened gives a disconnected object; sessionBus() would try
    // to connect.
    if (session_bus_address().isEmpty())
        return QDBusConnection(QStringLiteral("quillory-no-bus"));
    return QDBusConnection::sessionBus();
}
