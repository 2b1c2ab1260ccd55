#pragma once

#include <QDBusConnection>
#include <QString>

// Where the session bus of this login is, or an empty text when there is none. Looks at
// DBUS_SESSION_BUS_ADDRESS, then at the socket $XDG_RUNTIME_DIR/bus; never starts a bus.
QString session_bus_address();

// Called at the very start of main, before anything can reach for the bus: with no bus, a
// client library would otherwise launch a bus daemon through X11 that outlives the program.
// With a bus found at $XDG_RUNTIME_DIR/bus, its address is made explicit instead.
void prevent_session_bus_autolaunch();

// True when a session bus exists and the connection to it is up.
bool session_bus_exists();

// The shared session bus connection, or a disconnected one when there is no bus.
QDBusConnection session_bus();
