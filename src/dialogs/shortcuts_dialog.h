#pragma once

#include <QList>
#include <QString>

class QDialog;
class QWidget;

// One line of the key list: the menu it sits in (empty for a global key), the command, and
// its keys as the menus show them.
struct ShortcutRow
{
    QString menu;
    QString command;
    QString keys;
};

// Aide → "Raccourcis clavier": the window's shortcuts, then the global ones in force. With
// `global_note`, the global keys say where they act ("dans les raccourcis du bureau").
QDialog *build_shortcuts_dialog(QWidget *parent, const QList<ShortcutRow> &window_rows,
                                const QList<ShortcutRow> &global_rows,
                                const QString &global_note = QString());
