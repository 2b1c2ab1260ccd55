/*
 * Checks PortalShortcuts against a fake desktop portal on the session bus. The test thread drives
 * PortalShortcuts over one connection, while the fake answers from a second thread over another,
 * so the messages cross the bus. A run goes from the availability check, through creating a
 * session and binding two shortcuts, to simulated key presses and the closing of the session. The
 * fake records the session path, the bound list and the number of closes for the test to compare.
 * The conversion of trigger texts is tested apart and needs no bus.
 */
#include "portal_shortcuts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SHORTCUTS = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// Nested a{sv} values come off the bus as an undecoded QDBusArgument, for which toMap alone would
// give an empty map.
QVariantMap as_map(const QVariant &v)
{
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    return v.toMap();
}

// A desktop portal of the test's own on its own connection, as KDE's offers it: it answers
// each request with a Response on the request path the caller expects, keeps the shortcuts
// bound, and can press one.
class FakePortal : public QDBusVirtualObject
{
public:
    explicit FakePortal(QDBusConnection bus) : _bus(std::move(bus)) {}

    QString introspect(const QString &) const override { return {}; }

    // Runs in the portal's thread. Returning false leaves the call unhandled, so an interface or
    // member not known here gets no Response.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        const QString member = message.member();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            if (message.arguments().value(0).toString() != SHORTCUTS)
                return false;
            // Get returns a variant, hence the QDBusVariant wrapper; the answer is 1 whichever
            // property of the interface is asked for.
            _bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        if (message.interface() == QLatin1String("org.freedesktop.portal.Session") &&
            member == QLatin1String("Close")) {
            ++closed;
            _bus.send(message.createReply());
            return true;
        }
        if (message.interface() != SHORTCUTS)
            return false;
        // On a received message service() is the sender's unique name: ":1.42" becomes "1_42", so
        // a token t gives the request path /org/freedesktop/portal/desktop/request/1_42/t.
        QString sender = message.service();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QVariantMap options = as_map(message.arguments().constLast());
        const QString request =
            QStringLiteral("%1/request/%2/%3")
                .arg(PATH, sender, options.value(QStringLiteral("handle_token")).toString());
        QVariantMap results;
        if (member == QLatin1String("CreateSession")) {
            session = QStringLiteral("%1/session/%2/%3")
                          .arg(PATH, sender,
                               options.value(QStringLiteral("session_handle_token")).toString());
            results.insert(QStringLiteral("session_handle"), session);
        } else if (member == QLatin1String("BindShortcuts")) {
            bound.clear();
            // Argument 1 is the array of (id, properties) structures; argument 0, the session, is
            // not looked at.
            const QDBusArgument list = message.arguments().at(1).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap properties;
                list.beginStructure();
                list >> id >> properties;
                list.endStructure();
                bound.append(id + QLatin1Char('=') +
                             properties.value(QStringLiteral("preferred_trigger")).toString() +
                             QLatin1Char('/') +
                             properties.value(QStringLiteral("description")).toString());
            }
            list.endArray();
        } else {
            return false;
        }
        // The method reply only hands out the request path; the outcome follows as a signal on
        // that path.
        _bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        // Code 0 means success; for BindShortcuts the results stay empty.
        response << uint(0) << results;
        _bus.send(response);
        return true;
    }

    // The caller chooses the session, so a press meant for someone else's session can be sent as
    // well.
    void press(const QString &id, const QString &in_session)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(PATH, SHORTCUTS, QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(in_session)) << id << qulonglong(0)
               << QVariantMap();
        _bus.send(signal);
    }

    // Read by the test once the portal has answered.
    QString session;
    QStringList bound;
    // Counted in the portal's thread while the test thread polls it, hence atomic.
    std::atomic<int> closed = 0;

private:
    QDBusConnection _bus;
};

} // namespace

class TestPortalShortcuts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trigger_texts()
    {
        // Bracketed modifiers become upper-case names joined by plus signs, Super turning into
        // LOGO, and the key name keeps its case.
        QCOMPARE(PortalShortcuts::trigger_for(QStringLiteral("<Control><Alt>p")),
                 QStringLiteral("CTRL+ALT+p"));
        QCOMPARE(PortalShortcuts::trigger_for(QStringLiteral("<Shift><Super>F9")),
                 QStringLiteral("SHIFT+LOGO+F9"));
        QCOMPARE(PortalShortcuts::trigger_for(QStringLiteral("XF86AudioPlay")),
                 QStringLiteral("XF86AudioPlay"));
        QVERIFY(PortalShortcuts::trigger_for(QString()).isEmpty());
    }

    // Bound through the portal in a session of their own; the portal's key press names the
    // action; a press for another session is not this program's.
    void bound_and_pressed()
    {
        QDBusConnection client = QDBusConnection::sessionBus();
        if (!client.isConnected())
            QSKIP("no session bus: run the tests through tools/test.sh");
        // Nobody may own the portal's name yet, so a real portal on this bus fails the test here.
        QVERIFY(!PortalShortcuts::available(client));
        QDBusConnection portal_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                                   QStringLiteral("fake-portal"));
        FakePortal portal(portal_bus);
        // SubPath also routes calls on paths below PATH to the fake, which Close needs as it is
        // addressed to the session's own path.
        QVERIFY(portal_bus.registerVirtualObject(PATH, &portal, QDBusConnection::SubPath));
        // Its own thread, as another process would be: the availability check blocks.
        QThread thread;
        portal.moveToThread(&thread);
        thread.start();
        // The name is claimed once the object is registered and its thread started, so a client
        // that sees the name gets answers.
        QVERIFY(portal_bus.registerService(SERVICE));
        QVERIFY(PortalShortcuts::available(client));

        PortalShortcuts shortcuts(client);
        QSignalSpy bound(&shortcuts, &PortalShortcuts::bound);
        QSignalSpy activated(&shortcuts, &PortalShortcuts::activated);
        shortcuts.bind(
            {{QStringLiteral("play-pause"), QStringLiteral("Lecture / Pause"),
              QStringLiteral("CTRL+ALT+p")},
             {QStringLiteral("rewind"), QStringLiteral("Reculer"), QStringLiteral("CTRL+ALT+r")}});
        QVERIFY(bound.wait(5000));
        QCOMPARE(bound.first().first().toBool(), true);
        QCOMPARE(shortcuts.session(), portal.session);
        QCOMPARE(portal.bound, (QStringList{"play-pause=CTRL+ALT+p/Lecture / Pause",
                                            "rewind=CTRL+ALT+r/Reculer"}));

        // The foreign press goes first on the same connection, so once the second one has arrived
        // the first has been delivered too, and a count of 1 shows that it was ignored.
        portal.press(QStringLiteral("rewind"), PATH + QStringLiteral("/session/other/x"));
        portal.press(QStringLiteral("rewind"), portal.session);
        QVERIFY(activated.wait(5000));
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toString(), QStringLiteral("rewind"));

        shortcuts.close_session();
        QTRY_COMPARE(portal.closed.load(), 1);
        QVERIFY(shortcuts.session().isEmpty());
        portal_bus.unregisterService(SERVICE);
        portal_bus.unregisterObject(PATH, QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        // The thread must have ended before its QThread is destroyed at the end of the scope.
        thread.quit();
        thread.wait();
    }
};

QTEST_GUILESS_MAIN(TestPortalShortcuts)
#include "test_portal_shortcuts.moc"
