#pragma once

#include <QSlider>
#include <QWidget>

// Placeholder shell: replaced by the playback work.
class PlayerPanel : public QWidget
{
    Q_OBJECT
public:
    explicit PlayerPanel(QWidget *parent = nullptr) : QWidget(parent), _vol_slider(new QSlider(this)) {}
    void apply_theme() {}
    QSlider *_vol_slider;
};
