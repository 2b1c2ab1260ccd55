#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

// Global shortcuts through the desktop portal's org.freedesktop.portal.GlobalShortcuts, where
// a Wayland desktop offers it: a session is made, the actions are bound with the keys the user
// chose as preferred triggers (the desktop may ask the user and choose others), and the
// portal's Activated signal names the action.
class PortalShortcuts : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortalShortcuts)

public:
    struct Shortcut
    {
        QString id;          // remote action name
        QString description; // French label
        QString trigger;     // preferred trigger, "CTRL+ALT+p"
    };

    explicit PortalShortcuts(QDBusConnection bus, QObject *parent = nullptr);
    ~PortalShortcuts() override;

    // Whether the portal on `bus` offers global shortcuts.
    static bool available(QDBusConnection bus);
    // The trigger text the portal uses for a GTK-like accelerator.
    static QString trigger_for(const QString &gtk_accelerator);

    // Binds these shortcuts in a new session (the previous one is closed).
    void bind(const QList<Shortcut> &shortcuts);
    void close_session();
    // The session's handle once it is made; empty before and after.
    QString session() const { return _session; }

Q_SIGNALS:
    void activated(const QString &id);
    // The bind request ended: true when the portal accepted it.
    void bound(bool ok);

private Q_SLOTS:
    void _on_create_response(uint response, const QVariantMap &results);
    void _on_bind_response(uint response, const QVariantMap &results);
    void _on_activated(const QDBusMessage &message);

private:
    QString _request_path(const QString &token) const;
    void _watch_request(const QString &path, const char *slot);

    QDBusConnection _bus;
    QString _session;
    QList<Shortcut> _wanted;
    QStringList _watched;
    int _token = 0;
};
