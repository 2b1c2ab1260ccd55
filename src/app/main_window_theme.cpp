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
    // Setting the same text again would restyle every widget of the program for nothing.
    if (qApp->styleSheet() != STYLESHEET)
        qApp->setStyleSheet(STYLESHEET);

    if (_dir_label)
        _dir_label->setStyleSheet(_dir_label_style());
    if (status_bar)
        for (QLabel *label : {_lbl_files, _lbl_format, _lbl_pedal})
            if (label)
                label->setStyleSheet(_status_label_style());
    if (!_toolbar_buttons.isEmpty()) {
        const QString normal_style = toolbar_button_style(COLORS, false);
        const QString accent_style = toolbar_button_style(COLORS, true);
        for (const auto &[button, accent] : _toolbar_buttons)
            button->setStyleSheet(accent ? accent_style : normal_style);
    }
    if (_tb_pedal_lbl)
        _tb_pedal_lbl->setStyleSheet(
            pedal_label_style(COLORS[_pedal_connected ? u"success" : u"text_dim"]));
    if (player)
        player->apply_theme();
    if (table)
        table->apply_theme();
    if (folder_tree)
        folder_tree->viewport()->update();
}
