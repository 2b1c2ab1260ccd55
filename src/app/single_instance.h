#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// One window per user session. The first start owns the application id on the session bus
// and answers org.freedesktop.Application there; a later start hands its paths over and
// ends. With no session bus every start is on its own, as before.
class SingleInstance : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    enum class Role
    {
        First,      // owns the name: requests arrive through open_requested
        HandedOver, // another window took the paths: this process ends
        Alone,      // no bus, or no answer from it: this start runs on its own
    };

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the name, or gives `paths` to the window that holds it.
    Role claim(const QStringList &paths);
    // Requests that came before this call are held back and delivered now.
    void start_serving();
    // Gives up the name, so a start during close-down runs on its own.
    void release();

    // Why the hand-over failed, for standard error; empty when there is nothing to say.
    QString failure() const { return _failure; }

public Q_SLOTS:
    // org.freedesktop.Application: bring the window forward, then open the paths.
    void Activate(const QVariantMap &platform_data);
    void Open(const QStringList &uris, const QVariantMap &platform_data);
    void ActivateAction(const QString &action_name, const QVariantList &parameter,
                        const QVariantMap &platform_data);

Q_SIGNALS:
    // Paths of files and folders that exist or existed in the sender's view; may be empty.
    void open_requested(const QStringList &paths);
    // A remote action by its name (remote_actions()); the window is not brought forward, the
    // typist is working in another program.
    void action_requested(const QString &name);

private:
    void _deliver(const QStringList &paths);
    void _deliver_action(const QString &name);

    bool _registered = false;
    bool _serving = false;
    QList<QStringList> _pending;
    QStringList _pending_actions;
    QString _failure;
};

// The bus name and object path of the running window.
extern const char *const APP_BUS_NAME;
extern const char *const APP_OBJECT_PATH;
