#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// GNOME's own custom keybindings (Settings → Keyboard → Custom Shortcuts), where a desktop
// without a global-shortcut service runs a command for a key. The program adds one binding
// per chosen key, running its remote command, and removes exactly the bindings it added: those
// under its own paths. Everything goes through the gsettings command, each argument its own.
inline const QString GNOME_MEDIA_KEYS_SCHEMA =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
inline const QString GNOME_CUSTOM_BINDING_SCHEMA =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");

struct GnomeBinding
{
    QString action;  // remote action name
    QString name;    // what GNOME's settings show
    QString command; // what the key runs
    QString binding; // GTK accelerator, "<Control><Alt>p"
};

// The settings path of this program's binding for an action.
QString gnome_binding_path(const QString &action);
// Whether a path in the custom-keybindings list is one this program added.
bool is_own_gnome_binding(const QString &path);

// GVariant text of a string, and of an array of strings; the reader of the array form
// gsettings prints ("@as []", "['/a/', '/b/']"); nothing when the text is not one.
QString gvariant_string(const QString &text);
QString gvariant_string_array(const QStringList &items);
std::optional<QStringList> parse_gvariant_string_array(const QString &text);

// The command line GNOME runs for a remote action: the program, quoted as a shell would read
// it when needed, then its option.
QString gnome_command(const QString &program, const QString &action);

// The gsettings argument lists that add `bindings` to a list that holds `current`, and that
// take this program's bindings out of it. Bindings of other programs are kept, in order.
QList<QStringList> gnome_add_arguments(const QStringList &current,
                                       const QList<GnomeBinding> &bindings);
QList<QStringList> gnome_remove_arguments(const QStringList &current);

// Runs gsettings. `available` tells whether the command and the schema are there.
class GnomeKeybindings
{
public:
    static bool available();
    // The paths of the custom-keybindings list; nothing when it cannot be read.
    static std::optional<QStringList> current(QString *error = nullptr);
    // Adds the bindings (replacing this program's earlier ones); false with a French reason.
    static bool add(const QList<GnomeBinding> &bindings, QString *error);
    // Removes this program's bindings; the number removed, or -1 with a French reason.
    static int remove(QString *error);
};
