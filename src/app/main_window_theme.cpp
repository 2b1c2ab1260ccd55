/*
 * Switches the palette to the stored theme, then restyles the application and the widgets that
 * carry styles of their own. set_theme must come first, because the styles built afterwards read
 * COLORS.
 */
#include "dictation_table.h"
#include "folder_tree.h"
#include "main_window.h"
#include "palette.h"
#include "player_panel.h"
#include "stylesheet.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

void MainWindow::_apply_theme()
{
    set_theme(_settings.get(QStringLiteral("general.theme"), "light"));
    restyle(qApp, STYLESHEET);

    if (_dir_label)
        restyle(_dir_label, _dir_label_style());
    // Parts that do not exist yet are skipped, here and below, so this can run before the window
    // is complete.
    if (status_bar)
        for (QLabel *label : {_lbl_files, _lbl_format, _lbl_pedal})
            if (label)
                restyle(label, _status_label_style());
    if (!_toolbar_buttons.isEmpty()) {
        const QString normal_style = toolbar_button_style(COLORS, false);
        const QString accent_style = toolbar_button_style(COLORS, true);
        for (const auto &[button, accent] : _toolbar_buttons)
            restyle(button, accent ? accent_style : normal_style);
    }
    // The colour is chosen again from _pedal_connected, so a change of theme keeps the pedal's
    // state visible.
    if (_tb_pedal_lbl)
        restyle(_tb_pedal_lbl,
                pedal_label_style(COLORS[_pedal_connected ? u"success" : u"text_dim"]));
    if (player)
        player->apply_theme();
    if (table)
        table->apply_theme();
    if (folder_tree)
        folder_tree->viewport()->update();
}
