// The typist's own commands: finish a dictation and take the next, set a status, copy the
// position for the transcript; and the list of every key.
#include "app_settings.h"
#include "dictation_file.h"
#include "dictation_table.h"
#include "global_shortcuts.h"
#include "main_window.h"
#include "player_panel.h"
#include "remote_actions.h"
#include "shortcuts_dialog.h"
#include "timestamp_text.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <memory>

namespace {

// One menu entry that gives the current recording a status. `remote` is decoded as Latin-1 and
// `text` as UTF-8 when the menu is built, so accents and symbols belong in `text` only.
struct StatusCommand
{
    DictationStatus status;
    const char *remote;
    const char *text;
    QKeyCombination key;
};

// Ctrl+Shift with F5 to F9 and Return: free among the window's own keys, and rarely used by
// word processors (where Ctrl+letters, F1 to F12 alone and Ctrl+Return are taken).
const StatusCommand STATUS_COMMANDS[] = {
    {DictationStatus::TODO, "mark-todo", "📥  Marquer « À faire »",
     Qt::CTRL | Qt::SHIFT | Qt::Key_F5},
    {DictationStatus::IN_PROGRESS, "mark-in-progress", "🔵  Marquer « En cours »",
     Qt::CTRL | Qt::SHIFT | Qt::Key_F6},
    {DictationStatus::SUSPENDED, "mark-suspended", "💤  Marquer « Suspendu »",
     Qt::CTRL | Qt::SHIFT | Qt::Key_F7},
    {DictationStatus::DONE, "mark-done", "☑  Marquer « Terminé »",
     Qt::CTRL | Qt::SHIFT | Qt::Key_F8},
};

// Real ampersands are parked as \x01 while the mnemonic marks are removed, then put back. "R&&D
// &notes" becomes "R\x01D &notes", then "R\x01D notes", then "R&D notes". Removing the marks first
// would lose the real ampersand too.
QString plain_command_text(QString text)
{
    // Mnemonic marks are no part of the name; "&&" is a real ampersand.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// Adds a row for each entry with a shortcut, going down into submenus. A row carries the title of
// the menu that directly holds the entry, so an entry of a submenu is listed under the submenu's
// title, not its parent's.
void collect_rows(const QMenu *menu, QList<ShortcutRow> *rows)
{
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        if (action->menu()) {
            collect_rows(action->menu(), rows);
            continue;
        }
        if (action->shortcut().isEmpty())
            continue;
        rows->append({plain_command_text(menu->title()), plain_command_text(action->text()),
                      action->shortcut().toString(QKeySequence::NativeText)});
    }
}

} // namespace

// Builds the menu and returns its keys in menu order. Each entry is one QAction, shared by the
// menu, its shortcut and _remote_actions, so all three ways of calling it run the same slot.
QList<QKeySequence> MainWindow::_build_typist_menu(QMenuBar *bar)
{
    QList<QKeySequence> keys;
    QMenu *menu = bar->addMenu(QStringLiteral("Dictée"));
    menu->setObjectName(QStringLiteral("typist_menu"));
    auto add = [this, menu, &keys](const QString &remote, const QString &text, QKeySequence key,
                                   auto slot) {
        auto *action = new QAction(text, this);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, slot);
        menu->addAction(action);
        _remote_actions.insert(remote, action);
        keys << key;
    };
    add(QStringLiteral("done-next"), QStringLiteral("✅  Terminer et passer à la suivante"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), [this] { _done_and_next(); });
    menu->addSeparator();
    for (const StatusCommand &command : STATUS_COMMANDS) {
        // Copied so that the lambda holds the value itself: it runs long after this loop has
        // ended.
        const DictationStatus status = command.status;
        add(QString::fromLatin1(command.remote), QString::fromUtf8(command.text),
            QKeySequence(command.key), [this, status] { _set_current_status(status); });
    }
    menu->addSeparator();
    add(QStringLiteral("timestamp"), QStringLiteral("🕒  Copier l'horodatage"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F9), [this] { _copy_timestamp(); });
    return keys;
}

// Goes through the table's own menu handler, which takes a number: the status at index 2 of
// ALL_STATUSES is sent as MENU_STATUS + 2. Does nothing when the current row has no record.
void MainWindow::_set_current_status(DictationStatus status)
{
    const DictationFilePtr record = table->record_at(table->currentRow());
    if (!record)
        return;
    // As the table's "Changer le statut" does.
    for (size_t i = 0; i < ALL_STATUSES.size(); ++i)
        if (ALL_STATUSES[i] == status)
            table->_on_menu_choice(record, DictationTable::MENU_STATUS + int(i));
}

void MainWindow::_done_and_next()
{
    const int row = table->currentRow();
    const DictationFilePtr record = table->record_at(row);
    if (!record)
        return;
    // Taken before the change: rows sorted by status move the finished one away.
    const DictationFilePtr next = row + 1 < table->rowCount() ? table->record_at(row + 1) : nullptr;
    // Acts on the table's current row, so it must run before the selection moves to the next
    // recording.
    _set_current_status(DictationStatus::DONE);
    // A failed save has said so in its box; the work stays on screen and the typist goes on.
    _save_db();
    if (!next)
        return;
    // Looked up again because the change of status may have reordered the rows. With the finished
    // recording at row 2 and the next at row 3, the next is found at row 2 if the finished one
    // moved to the end. A negative result leaves the selection alone.
    const int target = table->row_of(next);
    if (target < 0)
        return;
    table->clearSelection();
    table->selectRow(target);
    // The row is read back from the table after the selection, with `target` used only if the
    // table reports no current row.
    const QModelIndex cell =
        table->cell(table->currentRow() >= 0 ? table->currentRow() : target, 1);
    if (cell.isValid())
        table->scrollTo(cell);
}

// With nothing loaded the clipboard is left untouched, so what the typist copied earlier is kept.
void MainWindow::_copy_timestamp()
{
    if (player->loaded_path().isEmpty()) {
        status_bar->showMessage(QStringLiteral("Aucune dictée chargée : pas d'horodatage."), 3000);
        return;
    }
    const QString text = timestamp_text(player->position_ms());
    QGuiApplication::clipboard()->setText(text);
    status_bar->showMessage(QStringLiteral("Horodatage copié : %1").arg(text), 3000);
}

// The window's keys are read from the live menus, so an entry added to a menu with a shortcut is
// listed without a change here. The global keys come from the settings instead.
void MainWindow::_show_shortcuts()
{
    QList<ShortcutRow> window_rows;
    for (QAction *entry : menuBar()->actions())
        if (entry->menu())
            collect_rows(entry->menu(), &window_rows);
    QList<ShortcutRow> global_rows;
    for (const RemoteAction &remote : remote_actions()) {
        // A value that is missing, empty or not a string means that the action has no global key
        // and gets no row.
        const Json stored = _settings.get(global_shortcut_settings_key(remote.name), "");
        if (!stored.is_string() || stored.get<std::string>().empty())
            continue;
        // Settings hold the portable form of a key; the dialog shows the native form, as the menus
        // do.
        const QKeySequence key(QString::fromStdString(stored.get<std::string>()),
                               QKeySequence::PortableText);
        if (key.isEmpty())
            continue;
        // value() gives null for a name with no registered action; the label from remote_actions()
        // is shown then.
        const QAction *action = _remote_actions.value(remote.name);
        global_rows.append({QString(), action ? plain_command_text(action->text()) : remote.label,
                            key.toString(QKeySequence::NativeText)});
    }
    // Without a _global_shortcuts object the route counts as None, which gets the same note about
    // the desktop's shortcuts as GnomeKeybindings. Other routes pass an empty note.
    const ShortcutRoute route =
        _global_shortcuts ? _global_shortcuts->route() : ShortcutRoute::None;
    // exec() returns once the dialog is closed, and the unique_ptr then deletes it, so dialogs do
    // not pile up with each opening.
    std::unique_ptr<QDialog> dialog(build_shortcuts_dialog(
        this, window_rows, global_rows,
        route == ShortcutRoute::GnomeKeybindings || route == ShortcutRoute::None
            ? QStringLiteral("dans les raccourcis du bureau, s'ils y ont été ajoutés")
            : QString()));
    dialog->exec();
}
