/*
 * Runs the window's modal dialogs and carries accepted settings over to the running window.
 * Accepting the settings dialog puts the skip lengths, shortcuts and pedal in force again, and the
 * theme if it changed; cancelling only restores the shortcuts. The other dialogs just inform, and
 * are destroyed once closed.
 */
#include "global_shortcuts.h"
#include "help_dialogs.h"
#include "main_window.h"
#include "player_panel.h"
#include "settings_dialog.h"

#include <memory>

void MainWindow::_open_settings()
{
    const Json theme_before = _settings.get(QStringLiteral("general.theme"), "light");
    SettingsDialog dialog(_settings, this, _global_shortcuts);
    // Keys grabbed on X11 would reach the grabs, not the key editors: they are let go while
    // the dialog is open.
    if (_global_shortcuts && _global_shortcuts->route() == ShortcutRoute::X11Grab)
        _global_shortcuts->release();
    // Cancelling must bring the shortcuts back too, since the X11 grabs may have been released
    // just above.
    if (dialog.exec() != QDialog::Accepted) {
        _apply_global_shortcuts();
        return;
    }
    if (_settings.get(QStringLiteral("general.theme"), "light") != theme_before)
        _apply_theme();
    _apply_skip_setting();
    _apply_global_shortcuts();
    _restart_pedal();
}

void MainWindow::_apply_skip_setting()
{
    // A setting that gives no integer falls back to SKIP_MS; then the range applies, so 200
    // becomes 500 and 45000 becomes 30000.
    const auto skip = json_to_int(_settings.get(QStringLiteral("pedal.skip_ms"), SKIP_MS));
    player->set_skip_ms(int(std::clamp<long long>(skip.value_or(SKIP_MS), 500, 30000)));
    const auto rewind = json_to_int(_settings.get(QStringLiteral("general.resume_rewind_ms"), 0));
    player->set_resume_rewind_ms(int(std::clamp<long long>(rewind.value_or(0), 0, 5000)));
}

void MainWindow::_show_about()
{
    std::unique_ptr<QDialog> dialog(build_about_dialog(this));
    dialog->exec();
}

void MainWindow::_show_udev()
{
#ifdef Q_OS_WIN
    const bool windows = true;
#else
    const bool windows = false;
#endif
    std::unique_ptr<QDialog> dialog(build_pedal_access_dialog(this, windows));
    dialog->exec();
}
