#pragma once

#include "pedal_profiles.h"

#include <QDialog>
#include <QList>
#include <memory>
#include <optional>

class AppSettings;
class FootPedalWorker;
class GlobalShortcuts;
class GlobalShortcutsGroup;
class PedalLearner;
class QLabel;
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
    // `shortcuts`, when given, tells the global shortcuts group what the session offers.
    explicit SettingsDialog(AppSettings &settings, QWidget *parent = nullptr,
                            GlobalShortcuts *shortcuts = nullptr);
    ~SettingsDialog() override;

    void _on_model_changed(const QString &model);
    void _auto_detect();
    void _save();
    // Starts learning the switches of the pedal named by the id edits: the user presses and
    // releases rewind, play and forward in turn.
    void _start_learning();
    void _on_learn_report(const QByteArray &report);

    AppSettings &_settings;
    QCheckBox *_pedal_enable = nullptr;
    QComboBox *_pedal_model = nullptr;
    QLineEdit *_pedal_vid = nullptr;
    QLineEdit *_pedal_pid = nullptr;
    QSpinBox *_skip_ms = nullptr;
    QPushButton *_btn_detect = nullptr;
    QPushButton *_btn_learn = nullptr;
    QLabel *_learn_lbl = nullptr;
    // The switches learnt in this dialog, stored under "pedal.buttons" by OK.
    std::optional<PedalButtonMap> _learnt_buttons;
    QLineEdit *_default_author = nullptr;
    QComboBox *_theme = nullptr;
    QCheckBox *_auto_play = nullptr;
    QCheckBox *_auto_save = nullptr; // general.auto_save, written once the user sets it
    QSpinBox *_resume_rewind = nullptr;
    QCheckBox *_mark_on_play = nullptr;
    GlobalShortcutsGroup *_global_shortcuts = nullptr;

private:
    void _build_ui();
    void _stop_learning();
    void _show_learning();

    FootPedalWorker *_learn_worker = nullptr;
    std::unique_ptr<PedalLearner> _learner;
    GlobalShortcuts *_shortcuts = nullptr;
};

// The rewind on resume, "general.resume_rewind_ms": 0 (off) to 5000 ms in steps of 250.
inline constexpr int RESUME_REWIND_MAX_MS = 5000;
inline constexpr int RESUME_REWIND_STEP_MS = 250;

struct HidDeviceEntry;

// The text of the dialog's detection box for the devices found.
QString settings_detection_text(const QList<HidDeviceEntry> &devices);
