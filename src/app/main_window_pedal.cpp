/*
 * Starts and replaces the reader of the foot pedal and shows its status. Presses and releases go
 * from the worker straight to the player panel, while status texts come to the window, which
 * updates the toolbar label, the panel and the status label.
 */
#include "foot_pedal_worker.h"
#include "hid_library.h"
#include "main_window.h"
#include "palette.h"
#include "pedal_profiles.h"
#include "pedal_status_text.h"
#include "plain_text.h"
#include "player_panel.h"
#include "stylesheet.h"

#include <QLabel>
#include <QMessageBox>
#include <QStringList>

// Serves for the first start and for every restart, since it reads the settings afresh and retires
// the running worker before making another.
void MainWindow::_start_pedal()
{
    if (!HID_AVAILABLE)
        return;
    std::optional<PedalProfile> profile;
    // Support counts as enabled when the setting is absent. An empty profile means that no new
    // reader is started.
    if (json_truth(_settings.get(QStringLiteral("pedal.enabled"), true)))
        profile = pedal_profile_from_settings(_settings);
    // Whatever the outcome, the old reader goes: with support switched off (or ids that name no
    // device) a reader left running would keep driving the player.
    if (_pedal_worker) {
        FootPedalWorker::retire(_pedal_worker);
        _pedal_worker = nullptr;
    }
    if (!profile)
        return;

    _pedal_worker = new FootPedalWorker(*profile);
    connect(_pedal_worker, &FootPedalWorker::pedal_pressed, player, &PlayerPanel::pedal_pressed);
    connect(_pedal_worker, &FootPedalWorker::pedal_released, player, &PlayerPanel::pedal_released);
    connect(_pedal_worker, &FootPedalWorker::device_status, this, &MainWindow::_on_pedal_status);
    // Started only once the signals are connected, so that its first status is not missed.
    _pedal_worker->start();
}

void MainWindow::_restart_pedal()
{
    _start_pedal();
}

void MainWindow::_detect_devices()
{
    QMessageBox::information(this, QStringLiteral("Détection HID"),
                             pedal_detection_text(FootPedalWorker::list_devices()));
}

void MainWindow::_on_pedal_status(const QString &status)
{
    const QString msg = french_pedal_status(status);
    // The test reads the translated text, so the French wording and is_pedal_connected_status must
    // stay in step.
    const bool connected = is_pedal_connected_status(msg);
    _pedal_connected = connected;
    const QString colour = connected ? COLORS[u"success"] : COLORS[u"warning"];
    const QString text = QStringLiteral("🦶 ") + msg;
    if (_tb_pedal_lbl) {
        _tb_pedal_lbl->setText(text); // drawn elided to a bounded width
        _tb_pedal_lbl->setToolTip(plain_tooltip(text));
        _tb_pedal_lbl->setStyleSheet(pedal_label_style(colour));
    }
    if (player)
        player->set_pedal_status(msg);
    if (_lbl_pedal) {
        // Plain text keeps any markup-like characters in a status from being rendered.
        _lbl_pedal->setTextFormat(Qt::PlainText);
        _lbl_pedal->setText(text);
    }
}
