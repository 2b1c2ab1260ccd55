#pragma once

#include <QSlider>
#include <QString>
#include <QWidget>

// Placeholder shell with the panel's public operations: replaced by the playback work.
class PlayerPanel : public QWidget
{
    Q_OBJECT
public:
    explicit PlayerPanel(QWidget *parent = nullptr)
        : QWidget(parent), _vol_slider(new QSlider(Qt::Horizontal, this))
    {
        _vol_slider->setRange(0, 100);
        _vol_slider->setValue(100);
    }
    void load_file(const QString &) {}
    void unload() {}
    void toggle_play() {}
    void stop_playback() {}
    void toggle_mute() {}
    void set_volume(int value) { _vol_slider->setValue(value); }
    void volume_up() {}
    void volume_down() {}
    void speed_up() {}
    void speed_down() {}
    void skip_back() {}
    void skip_forward() {}
    void goto_start() {}
    void goto_end() {}
    void pedal_pressed(const QString &) {}
    void pedal_released(const QString &) {}
    void set_pedal_status(const QString &) {}
    void set_skip_ms(int) {}
    void apply_theme() {}
    QSlider *_vol_slider;
};
