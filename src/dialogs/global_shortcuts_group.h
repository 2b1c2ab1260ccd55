#pragma once

#include <QGroupBox>
#include <QKeySequence>
#include <QList>
#include <QMap>
#include <QString>

class AppSettings;
class GlobalShortcuts;
class QKeySequenceEdit;
class QLabel;
class QPushButton;
struct GnomeBinding;
enum class ShortcutRoute;

// The "Raccourcis globaux" group of the settings dialog: one key editor per remote action,
// none set until the user chooses, and what the session does with them.
class GlobalShortcutsGroup : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GlobalShortcutsGroup)

public:
    // `shortcuts` tells the route and which keys other programs hold; may be null (no route).
    GlobalShortcutsGroup(AppSettings &settings, GlobalShortcuts *shortcuts,
                         QWidget *parent = nullptr);

    // Stores the keys under "global_shortcuts.NAME"; an action never set stays unwritten.
    void save();
    // The keys of the editors now, by action name (empty ones left out).
    QList<QPair<QString, QKeySequence>> chosen() const;

    // Checks the key just chosen for `name`: refused (and cleared) when another program holds
    // it, when another action has it, or when it cannot be a global key. Public for tests.
    void _check_key(const QString &name);
    void _add_to_desktop();
    void _remove_from_desktop();

    QMap<QString, QKeySequenceEdit *> _edits;
    QLabel *_lbl_route = nullptr;
    QLabel *_lbl_message = nullptr;
    QPushButton *_btn_gnome_add = nullptr;
    QPushButton *_btn_gnome_remove = nullptr;

private:
    void _say(const QString &text, bool warning);

    AppSettings &_settings;
    GlobalShortcuts *_shortcuts = nullptr;
};

// The GNOME keybindings for chosen keys, each running `program` with the action's option.
QList<GnomeBinding> gnome_bindings_for(const QList<QPair<QString, QKeySequence>> &keys,
                                       const QString &program);
