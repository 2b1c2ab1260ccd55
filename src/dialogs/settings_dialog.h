#pragma once

#include <QDialog>
#include <QList>

class AppSettings;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QPushButton;

// Edits the pedal and general settings; stores them only when confirmed with OK.
class SettingsDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsDialog)

public:
    explicit SettingsDialog(AppSettings &settings, QWidget *parent = nullptr);

    void _on_model_changed(const QString &model);
    void _auto_detect();
    void _save();

    AppSettings &_settings;
    QCheckBox *_pedal_enable = nullptr;
    QComboBox *_pedal_model = nullptr;
    QLineEdit *_pedal_vid = nullptr;
    QLineEdit *_pedal_pid = nullptr;
    QSpinBox *_skip_ms = nullptr;
    QPushButton *_btn_detect = nullptr;
    QLineEdit *_default_author = nullptr;
    QComboBox *_theme = nullptr;
    QCheckBox *_auto_play = nullptr;

private:
    void _build_ui();
};

struct HidDeviceEntry;

// The text of the dialog's detection box for the devices found.
QString settings_detection_text(const QList<HidDeviceEntry> &devices);
