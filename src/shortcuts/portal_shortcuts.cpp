/*
 * Binds global shortcuts through the desktop portal over D-Bus, as a chain of requests answered by
 * signals, so the caller needs a running event loop. bind() asks for a session;
 * _on_create_response stores its handle and sends the shortcuts; _on_bind_response ends the chain
 * with bound(). From then on, Activated signals that carry the stored handle are passed on as
 * activated(). The wanted shortcuts, the session handle and the watched request paths hold the
 * state between steps, and close_session() clears the last two before a new chain or destruction.
 */
#include "portal_shortcuts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QRegularExpression>

namespace {

const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SHORTCUTS_INTERFACE = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString REQUEST_INTERFACE = QStringLiteral("org.freedesktop.portal.Request");
const QString SESSION_INTERFACE = QStringLiteral("org.freedesktop.portal.Session");

// Travels as a D-Bus structure of a string and a string-to-variant map; a list of these is what
// BindShortcuts takes.
struct PortalShortcutArg
{
    QString id;
    QVariantMap properties;
};

// The order of the fields written here sets the D-Bus signature and must match the reading
// operator.
QDBusArgument &operator<<(QDBusArgument &arg, const PortalShortcutArg &shortcut)
{
    arg.beginStructure();
    arg << shortcut.id << shortcut.properties;
    arg.endStructure();
    return arg;
}

// Registering the type with Qt D-Bus requires this direction too, though the type is only sent
// here.
const QDBusArgument &operator>>(const QDBusArgument &arg, PortalShortcutArg &shortcut)
{
    arg.beginStructure();
    arg >> shortcut.id >> shortcut.properties;
    arg.endStructure();
    return arg;
}

} // namespace

// Lets QVariant hold the type; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(PortalShortcutArg)

PortalShortcuts::PortalShortcuts(QDBusConnection bus, QObject *parent)
    : QObject(parent), _bus(std::move(bus))
{
    // The structure and its list are separate types to Qt D-Bus, and both must be registered
    // before a call carries them.
    qDBusRegisterMetaType<PortalShortcutArg>();
    qDBusRegisterMetaType<QList<PortalShortcutArg>>();
    // The whole message: the session comes as an object path, which a typed slot would not
    // be matched against.
    _bus.connect(PORTAL_SERVICE, PORTAL_PATH, SHORTCUTS_INTERFACE, QStringLiteral("Activated"),
                 this, SLOT(_on_activated(QDBusMessage)));
}

PortalShortcuts::~PortalShortcuts()
{
    close_session();
}

bool PortalShortcuts::available(QDBusConnection bus)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        PORTAL_SERVICE, PORTAL_PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << SHORTCUTS_INTERFACE << QStringLiteral("version");
    // Reading the interface's version is a cheap probe: a bus with no portal, or a portal without
    // this interface, answers with an error. This blocks for up to two seconds.
    const QDBusMessage answer = bus.call(get, QDBus::Block, 2000);
    return answer.type() == QDBusMessage::ReplyMessage;
}

QString PortalShortcuts::trigger_for(const QString &gtk_accelerator)
{
    // "<Control><Alt>p" becomes "CTRL+ALT+p", as the portal writes its triggers.
    static const QRegularExpression modifier(QStringLiteral("<([A-Za-z]+)>"));
    QStringList parts;
    QString rest = gtk_accelerator;
    QRegularExpressionMatch match;
    // Modifiers are taken only from the front, and each pass shortens `rest`, so the loop ends.
    // Their order is kept, "<Shift><Control>p" giving "SHIFT+CTRL+p", and a modifier with no match
    // below is left out.
    while ((match = modifier.match(rest)).hasMatch() && match.capturedStart() == 0) {
        const QString name = match.captured(1).toLower();
        if (name == QLatin1String("control"))
            parts.append(QStringLiteral("CTRL"));
        else if (name == QLatin1String("shift"))
            parts.append(QStringLiteral("SHIFT"));
        else if (name == QLatin1String("alt"))
            parts.append(QStringLiteral("ALT"));
        else if (name == QLatin1String("super"))
            parts.append(QStringLiteral("LOGO"));
        rest = rest.mid(match.capturedLength());
    }
    // Modifiers without a key make no trigger.
    if (rest.isEmpty())
        return {};
    parts.append(rest);
    return parts.join(QLatin1Char('+'));
}

QString PortalShortcuts::_request_path(const QString &token) const
{
    // The portal derives the request path from the caller's unique bus name and the token, so it
    // is known in advance. For ":1.42" and "quillory1" it ends in "1_42/quillory1".
    QString sender = _bus.baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalShortcuts::_watch_request(const QString &path, const char *slot)
{
    _bus.connect(PORTAL_SERVICE, path, REQUEST_INTERFACE, QStringLiteral("Response"), this, slot);
    _watched.append(path);
}

void PortalShortcuts::bind(const QList<Shortcut> &shortcuts)
{
    // Closing first also drops the watches of a chain still under way. An empty list stops after
    // that, with no bound() signal.
    close_session();
    _wanted = shortcuts;
    if (shortcuts.isEmpty())
        return;
    // The counter only grows, so every request of this object has its own path. A first bind uses
    // quillory1 for the session and quillory2 for the shortcuts.
    const QString token = QStringLiteral("quillory%1").arg(++_token);
    // Watched before asking, so an answer cannot come before the watch.
    _watch_request(_request_path(token), SLOT(_on_create_response(uint, QVariantMap)));
    QDBusMessage create = QDBusMessage::createMethodCall(
        PORTAL_SERVICE, PORTAL_PATH, SHORTCUTS_INTERFACE, QStringLiteral("CreateSession"));
    create << QVariantMap{{QStringLiteral("handle_token"), token},
                          {QStringLiteral("session_handle_token"), token}};
    // The direct reply is not read; the outcome comes with the Response signal.
    _bus.asyncCall(create);
}

void PortalShortcuts::_on_create_response(uint response, const QVariantMap &results)
{
    // Zero is success in the portal's convention; other codes mean the user cancelled or the
    // request ended otherwise.
    if (response != 0) {
        emit bound(false);
        return;
    }
    _session = results.value(QStringLiteral("session_handle")).toString();
    if (_session.isEmpty()) {
        emit bound(false);
        return;
    }
    QList<PortalShortcutArg> list;
    for (const Shortcut &shortcut : std::as_const(_wanted)) {
        QVariantMap properties{{QStringLiteral("description"), shortcut.description}};
        // Without a preferred trigger the choice of key is left to the desktop.
        if (!shortcut.trigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), shortcut.trigger);
        list.append({shortcut.id, properties});
    }
    const QString token = QStringLiteral("quillory%1").arg(++_token);
    _watch_request(_request_path(token), SLOT(_on_bind_response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        PORTAL_SERVICE, PORTAL_PATH, SHORTCUTS_INTERFACE, QStringLiteral("BindShortcuts"));
    // The arguments must match the method's signature exactly, so the handle, kept as a string, is
    // wrapped as an object path and the list goes in under its registered type.
    call << QVariant::fromValue(QDBusObjectPath(_session)) << QVariant::fromValue(list) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    _bus.asyncCall(call);
}

void PortalShortcuts::_on_bind_response(uint response, const QVariantMap &)
{
    // True tells that the request was accepted, not that the preferred triggers were kept.
    emit bound(response == 0);
}

void PortalShortcuts::_on_activated(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    // The session test matters for the comparison below: an argument that is no object path gives
    // an empty path, which would equal an empty handle.
    if (args.size() < 2 || _session.isEmpty())
        return;
    if (args[0].value<QDBusObjectPath>().path() == _session)
        emit activated(args[1].toString());
}

void PortalShortcuts::close_session()
{
    // _watched does not record which slot a path was given, so both are disconnected; the pair
    // that was never connected has no effect.
    for (const QString &path : std::as_const(_watched)) {
        _bus.disconnect(PORTAL_SERVICE, path, REQUEST_INTERFACE, QStringLiteral("Response"), this,
                        SLOT(_on_create_response(uint, QVariantMap)));
        _bus.disconnect(PORTAL_SERVICE, path, REQUEST_INTERFACE, QStringLiteral("Response"), this,
                        SLOT(_on_bind_response(uint, QVariantMap)));
    }
    _watched.clear();
    if (_session.isEmpty())
        return;
    // The handle is emptied as it is sent, so a second call sends nothing and late Activated
    // signals are ignored.
    _bus.asyncCall(QDBusMessage::createMethodCall(PORTAL_SERVICE, std::exchange(_session, {}),
                                                  SESSION_INTERFACE, QStringLiteral("Close")));
}
