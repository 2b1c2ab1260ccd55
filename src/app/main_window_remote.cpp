// Commands from outside the window: remote actions over the session bus and global
// shortcuts, each run through the window action of the same name.
#include "app_settings.h"
#include "global_shortcuts.h"
#include "main_window.h"
#include "player_panel.h"
#include "remote_actions.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QStatusBar>

namespace {

struct PlayerCommand
{
    void (PlayerPanel::*op)();
    const char *remote;
};

const PlayerCommand PLAYER_COMMANDS[] = {
    {&PlayerPanel::toggle_play, "play-pause"}, {&PlayerPanel::stop_playback, "stop"},
    {&PlayerPanel::skip_back, "rewind"},       {&PlayerPanel::skip_forward, "forward"},
    {&PlayerPanel::volume_up, "volume-up"},    {&PlayerPanel::volume_down, "volume-down"},
    {&PlayerPanel::toggle_mute, "mute"},       {&PlayerPanel::speed_up, "faster"},
    {&PlayerPanel::speed_down, "slower"},
};

} // namespace

void MainWindow::_register_player_action(void (PlayerPanel::*op)(), QAction *action)
{
    for (const PlayerCommand &command : PLAYER_COMMANDS)
        if (command.op == op)
            _remote_actions.insert(QString::fromLatin1(command.remote), action);
}

void MainWindow::_run_remote_action(const QString &name)
{
    // The window is going away: nothing it did now could be saved.
    if (_closing)
        return;
    QAction *action = _remote_actions.value(name);
    if (!action)
        return;
    // While a box of this window waits for an answer (a failed save, say), the list is left
    // alone, as the window's own keys leave it; playback goes on answering.
    const bool on_the_list = name == QLatin1String("next") || name == QLatin1String("previous") ||
                             name == QLatin1String("done-next") ||
                             name.startsWith(QLatin1String("mark-"));
    if (on_the_list && QApplication::activeModalWidget()) {
        status_bar->showMessage(QStringLiteral("« %1 » ignoré : une boîte de dialogue de Quillory "
                                               "attend une réponse.")
                                    .arg(find_remote_action(name)->label),
                                5000);
        return;
    }
    action->trigger();
}

void MainWindow::_start_global_shortcuts()
{
    // Playing and pausing alone have no menu entry (the menu toggles); their actions live
    // here, outside the menus, so every remote action is a window action all the same.
    const QList<QPair<QString, void (PlayerPanel::*)()>> own = {
        {QStringLiteral("play"), &PlayerPanel::play},
        {QStringLiteral("pause"), &PlayerPanel::pause},
    };
    for (const auto &[name, op] : own) {
        auto *action = new QAction(find_remote_action(name)->label, this);
        PlayerPanel *panel = player;
        const auto call = op;
        connect(action, &QAction::triggered, this, [panel, call] { (panel->*call)(); });
        _remote_actions.insert(name, action);
    }
    _global_shortcuts = new GlobalShortcuts(this);
    connect(_global_shortcuts, &GlobalShortcuts::activated, this, &MainWindow::_run_remote_action);
    // The keys go back to the other programs as soon as the window closes.
    connect(qApp, &QGuiApplication::lastWindowClosed, _global_shortcuts, &GlobalShortcuts::release);
    _apply_global_shortcuts();
}

void MainWindow::_apply_global_shortcuts()
{
    if (!_global_shortcuts)
        return;
    QList<QPair<QString, QKeySequence>> keys;
    for (const RemoteAction &remote : remote_actions()) {
        const Json stored = _settings.get(global_shortcut_settings_key(remote.name), "");
        if (!stored.is_string())
            continue;
        const QKeySequence key(QString::fromStdString(stored.get<std::string>()),
                               QKeySequence::PortableText);
        if (!key.isEmpty())
            keys.append({remote.name, key});
    }
    const QStringList refused = _global_shortcuts->apply(keys);
    if (refused.isEmpty())
        return;
    QStringList labels;
    for (const QString &name : refused)
        labels.append(find_remote_action(name)->label);
    status_bar->showMessage(
        QStringLiteral("Raccourci global déjà utilisé par un autre programme, sans effet : %1")
            .arg(labels.join(QStringLiteral(", "))),
        10000);
}
