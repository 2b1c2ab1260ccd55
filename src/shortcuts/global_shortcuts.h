#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

class PortalShortcuts;
class X11KeyGrabber;

// How keys pressed in other programs can reach this one in the running session.
enum class ShortcutRoute
{
    X11Grab,          // X11: key grabs on the root window
    Portal,           // Wayland: the desktop portal's GlobalShortcuts
    GnomeKeybindings, // no service: GNOME custom keybindings run the remote commands
    None,             // nothing: only the remote commands, for the desktop's own shortcuts
};

// The route for a platform plugin name ("xcb", "wayland", ...) given what the session offers.
ShortcutRoute choose_shortcut_route(const QString &platform, bool portal, bool gnome);
// What the settings dialog says of a route.
QString shortcut_route_text(ShortcutRoute route);

// The global shortcuts of the window: it hands over the chosen keys, and hears the actions
// whose keys were pressed, whatever route the session takes.
class GlobalShortcuts : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GlobalShortcuts)

public:
    explicit GlobalShortcuts(QObject *parent = nullptr);
    ~GlobalShortcuts() override;

    // Decided at the first call (the portal and gsettings are asked then), then kept.
    ShortcutRoute route();
    // Replaces the keys in force (action name, key; empty keys are skipped). The names whose
    // key another program holds are returned and left out.
    QStringList apply(const QList<QPair<QString, QKeySequence>> &keys);
    // Whether another program holds this key; only an X11 session can tell.
    bool taken_by_other(const QKeySequence &key);
    // The action names whose keys are in force through a grab or the portal.
    QStringList active() const { return _active; }
    void release();

Q_SIGNALS:
    void activated(const QString &name);

private:
    std::optional<ShortcutRoute> _route;
    X11KeyGrabber *_x11 = nullptr;
    PortalShortcuts *_portal = nullptr;
    QStringList _active;
};
