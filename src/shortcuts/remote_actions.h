#pragma once

#include <QList>
#include <QString>
#include <optional>

// A command the open window takes from outside: from the command line ("quillory --NAME"),
// from org.freedesktop.Application.ActivateAction on the session bus, and from a global
// shortcut. Each one runs the same window action as its menu entry.
struct RemoteAction
{
    QString name;        // "play-pause": the bus action name and, after "--", the option
    QString label;       // what the settings dialog and the key list call it
    QString description; // the line of --help
};

// Every remote action, in the order of the menus.
const QList<RemoteAction> &remote_actions();
std::optional<RemoteAction> find_remote_action(const QString &name);

// The settings key that holds the global shortcut of an action ("global_shortcuts.NAME"), a
// key sequence in Qt's portable text; written only once the user sets one.
QString global_shortcut_settings_key(const QString &name);
