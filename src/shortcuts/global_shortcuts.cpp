/*
 * Picks the one way by which global keys can work in the running session and passes the chosen
 * keys to it. The choice is made once, in route(), which also creates the X11 or portal helper and
 * forwards its activated signal, so the helpers exist only after that call. apply() replaces the
 * keys through the helper and records the names in force, and release() gives them up while
 * keeping the route and the helper for a later apply().
 */
#include "global_shortcuts.h"

#include "gnome_keybindings.h"
#include "key_names.h"
#include "portal_shortcuts.h"
#include "remote_actions.h"
#include "session_bus.h"
#include "x11_key_grabber.h"

#include <QGuiApplication>

// Depends on its arguments alone. X11 comes first whatever else is offered, and the portal counts
// only on a Wayland platform, whose plugin name may carry a suffix such as wayland-egl.
ShortcutRoute choose_shortcut_route(const QString &platform, bool portal, bool gnome)
{
    if (platform == QLatin1String("xcb"))
        return ShortcutRoute::X11Grab;
    if (platform.startsWith(QLatin1String("wayland")) && portal)
        return ShortcutRoute::Portal;
    return gnome ? ShortcutRoute::GnomeKeybindings : ShortcutRoute::None;
}

QString shortcut_route_text(ShortcutRoute route)
{
    switch (route) {
    case ShortcutRoute::X11Grab:
        return QStringLiteral("Session X11 : les touches choisies sont réservées à Quillory dans "
                              "toute la session, quelle que soit la fenêtre active, tant que "
                              "Quillory est ouvert.");
    case ShortcutRoute::Portal:
        return QStringLiteral("Session Wayland : les raccourcis passent par le portail du bureau "
                              "(GlobalShortcuts), qui peut vous demander de les confirmer ou d'en "
                              "choisir d'autres.");
    case ShortcutRoute::GnomeKeybindings:
        return QStringLiteral("Ce bureau ne transmet pas de raccourcis globaux aux programmes : "
                              "ajoutez les touches choisies aux raccourcis personnalisés du "
                              "bureau (GNOME), qui lancent les commandes « quillory --… ».");
    // Leaves the switch for the text below, which also serves a value outside the enumeration.
    case ShortcutRoute::None:
        break;
    }
    return QStringLiteral("Ce bureau n'offre aucun moyen de raccourcis globaux : les commandes "
                          "« quillory --… » (voir quillory --help) peuvent être liées à des "
                          "touches dans les réglages du bureau.");
}

GlobalShortcuts::GlobalShortcuts(QObject *parent) : QObject(parent) {}

GlobalShortcuts::~GlobalShortcuts()
{
    // Runs while the helpers still exist: as children of this object they are deleted only
    // afterwards, by the QObject destructor.
    release();
}

ShortcutRoute GlobalShortcuts::route()
{
    if (_route)
        return *_route;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        _route = ShortcutRoute::X11Grab;
    } else {
        const bool wayland = platform.startsWith(QLatin1String("wayland"));
        // The portal is asked only on Wayland, and GNOME on the next line only when there is no
        // portal, so no needless query is made.
        const bool portal = wayland && PortalShortcuts::available(session_bus());
        _route = choose_shortcut_route(platform, portal, !portal && GnomeKeybindings::available());
    }
    if (*_route == ShortcutRoute::X11Grab) {
        // Parented to this object, which therefore owns the helper; the pointer is non-null
        // exactly when the route is X11Grab.
        _x11 = new X11KeyGrabber(this);
        connect(_x11, &X11KeyGrabber::activated, this, &GlobalShortcuts::activated);
    } else if (*_route == ShortcutRoute::Portal) {
        _portal = new PortalShortcuts(session_bus(), this);
        connect(_portal, &PortalShortcuts::activated, this, &GlobalShortcuts::activated);
    }
    return *_route;
}

QStringList GlobalShortcuts::apply(const QList<QPair<QString, QKeySequence>> &keys)
{
    // Filtered before route() is called, so that a call without any key does not even trigger the
    // queries that decide the route.
    QList<QPair<QString, QKeySequence>> set;
    for (const auto &key : keys)
        if (!key.second.isEmpty())
            set.append(key);
    // No key chosen: nothing is asked of the session, nothing is taken from other programs.
    if (set.isEmpty()) {
        release();
        return {};
    }
    QStringList refused;
    _active.clear();
    switch (route()) {
    case ShortcutRoute::X11Grab:
        refused = _x11->set_keys(set);
        // Read after set_keys, so that it reflects the grabs that succeeded; the refused names are
        // returned instead.
        _active = _x11->grabbed();
        break;
    case ShortcutRoute::Portal: {
        QList<PortalShortcuts::Shortcut> shortcuts;
        for (const auto &key : std::as_const(set)) {
            // The portal gets a readable label for each shortcut; a name with no known action
            // stands as its own label.
            const std::optional<RemoteAction> action = find_remote_action(key.first);
            shortcuts.append({key.first, action ? action->label : key.first,
                              PortalShortcuts::trigger_for(gtk_accelerator(key.second))});
            // On this route every name passed on is listed as active and none is reported as
            // refused.
            _active.append(key.first);
        }
        _portal->bind(shortcuts);
        break;
    }
    // Nothing is bound on these routes: the result and the active list both stay empty. An empty
    // result therefore does not prove that the keys work, and a caller must look at route() as
    // well.
    case ShortcutRoute::GnomeKeybindings:
    case ShortcutRoute::None:
        break;
    }
    return refused;
}

bool GlobalShortcuts::taken_by_other(const QKeySequence &key)
{
    // The call to route() also creates the grabber, so _x11 is set whenever the right-hand side is
    // evaluated.
    return route() == ShortcutRoute::X11Grab && _x11->taken_by_other(key);
}

void GlobalShortcuts::release()
{
    // Either pointer may still be null, when no route has been decided or another one was chosen;
    // calling this repeatedly is allowed.
    if (_x11)
        _x11->release_all();
    if (_portal)
        _portal->close_session();
    _active.clear();
}
