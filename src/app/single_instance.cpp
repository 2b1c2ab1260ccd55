/*
 * Settles which process serves the session and passes requests to it. claim() exports the object,
 * asks the bus daemon for the name and, when another process has it, sends the paths there as an
 * org.freedesktop.Application call. In the serving process such calls reach the slots, which pass
 * through _deliver() or _deliver_action(): requests queue until start_serving() runs, and later
 * ones become signals emitted from the event loop. release() undoes the claim, guarded by
 * _registered.
 */
#include "single_instance.h"

#include "remote_actions.h"
#include "session_bus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTimer>
#include <QUrl>

const char *const APP_BUS_NAME = "io.github.talvenne.Quillory";
const char *const APP_OBJECT_PATH = "/io/github/talvenne/Quillory";

namespace {

constexpr int HAND_OVER_TIMEOUT_MS = 25000;

QString bus_name()
{
    return QString::fromLatin1(APP_BUS_NAME);
}

QString object_path()
{
    return QString::fromLatin1(APP_OBJECT_PATH);
}

enum class Claim
{
    Owned,
    Taken,
    Failed,
};

// DontQueueService makes a refusal final: the daemon does not keep this process in line, so Taken
// cannot turn into ownership later. A missing daemon interface or an invalid reply is Failed,
// which claim() does not retry.
Claim request_name(QDBusConnection bus)
{
    QDBusConnectionInterface *daemon = bus.interface();
    if (!daemon)
        return Claim::Failed;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        daemon->registerService(bus_name(), QDBusConnectionInterface::DontQueueService,
                                QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return Claim::Failed;
    return reply.value() == QDBusConnectionInterface::ServiceRegistered ? Claim::Owned
                                                                        : Claim::Taken;
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    release();
}

SingleInstance::Role SingleInstance::claim(const QStringList &paths)
{
    if (!session_bus_exists())
        return Role::Alone;
    QDBusConnection bus = session_bus();
    // The object is there before the name, so a request never finds the name without it.
    if (!bus.registerObject(object_path(), this, QDBusConnection::ExportAllSlots))
        return Role::Alone;
    _registered = true;

    // Twice: the window holding the name may be closing while this start asks it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Claim claimed = request_name(bus);
        if (claimed == Claim::Owned)
            return Role::First;
        if (claimed == Claim::Failed)
            break;

        QStringList uris;
        for (const QString &path : paths)
            uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
        // The method and its arguments must agree with the slots' signatures: Activate takes the
        // map alone, Open the URI list and then the map.
        QDBusMessage call = QDBusMessage::createMethodCall(
            bus_name(), object_path(), QStringLiteral("org.freedesktop.Application"),
            uris.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
        if (uris.isEmpty())
            call << QVariantMap();
        else
            call << uris << QVariantMap();
        // Blocks for up to 25 seconds an attempt, so 50 in the worst case. The holder replies
        // before it acts on the request, so a slow folder does not use up this time.
        const QDBusMessage answer = bus.call(call, QDBus::Block, HAND_OVER_TIMEOUT_MS);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return Role::HandedOver;
        // An error alone does not tell a closing window from a stuck one. If the name has no owner
        // any more, the loop claims it again; if it is still owned, asking again would only repeat
        // the wait.
        const bool owner_gone = !bus.interface()->isServiceRegistered(bus_name()).value();
        if (!owner_gone) {
            _failure = QStringLiteral("quillory : la fenêtre de Quillory déjà ouverte ne répond "
                                      "pas (%1) ; cette fenêtre s'ouvre à part.")
                           .arg(answer.errorMessage());
            break;
        }
    }
    bus.unregisterObject(object_path());
    _registered = false;
    return Role::Alone;
}

void SingleInstance::start_serving()
{
    // Set before the queues are emptied, or _deliver() would append each request to _pending
    // again.
    _serving = true;
    const QList<QStringList> pending = std::exchange(_pending, {});
    for (const QStringList &paths : pending)
        _deliver(paths);
    const QStringList actions = std::exchange(_pending_actions, {});
    for (const QString &name : actions)
        _deliver_action(name);
}

void SingleInstance::release()
{
    if (!_registered)
        return;
    // Cleared first, so the destructor does nothing after an explicit release(). The name then
    // goes before the object, the reverse of claim().
    _registered = false;
    QDBusConnection bus = session_bus();
    bus.unregisterService(bus_name());
    bus.unregisterObject(object_path());
}

void SingleInstance::Activate(const QVariantMap &platform_data)
{
    Q_UNUSED(platform_data)
    _deliver({});
}

void SingleInstance::Open(const QStringList &uris, const QVariantMap &platform_data)
{
    Q_UNUSED(platform_data)
    QStringList paths;
    for (const QString &uri : uris) {
        const QUrl url(uri);
        // Other schemes are dropped. If nothing is left, the empty list is still delivered and
        // acts like Activate().
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    _deliver(paths);
}

void SingleInstance::ActivateAction(const QString &action_name, const QVariantList &parameter,
                                    const QVariantMap &platform_data)
{
    Q_UNUSED(parameter)
    Q_UNUSED(platform_data)
    if (!find_remote_action(action_name)) {
        // An error reply needs a D-Bus message to answer; a direct C++ call of this slot has none.
        if (calledFromDBus())
            sendErrorReply(QDBusError::NotSupported,
                           QStringLiteral("Quillory n'a pas d'action « %1 ».").arg(action_name));
        return;
    }
    _deliver_action(action_name);
}

void SingleInstance::_deliver_action(const QString &name)
{
    if (!_serving) {
        _pending_actions.append(name);
        return;
    }
    // As for paths: the caller's answer first, then the action, which may show a message box.
    QTimer::singleShot(0, this, [this, name] { emit action_requested(name); });
}

void SingleInstance::_deliver(const QStringList &paths)
{
    if (!_serving) {
        _pending.append(paths);
        return;
    }
    // The caller gets its answer at once; a large folder is read after the reply.
    QTimer::singleShot(0, this, [this, paths] { emit open_requested(paths); });
}
