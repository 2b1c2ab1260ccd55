#pragma once

#include "playback_engine.h"
#include "resume_positions.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QAction;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QTimer;
class WaveformWidget;

// Distance of one skip back or forward unless the settings say otherwise.
inline constexpr int SKIP_MS = 3000;

// The strip below the dictation table: waveform, position, transport, volume, speed and the
// pedal's state. Every playback command of the program ends here.
//
// Outside the panel's own widgets (the menus, the MPRIS adapter, the pedal), playback is driven
// through the public operations below and watched through the signals of engine():
// PlaybackEngine::state_changed, position_changed, duration_changed, rate_changed (the rate
// heard, once the engine has taken it), volume_changed, muted_changed, source_changed (the
// loaded file), end_of_media and error_occurred. They all arrive on the GUI thread.
class PlayerPanel : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlayerPanel)
public:
    static constexpr int SKIP_MS_MIN = 500;
    static constexpr int SKIP_MS_MAX = 30000;
    // What one tick of a held pedal switch moves, every PEDAL_TICK_MS.
    static constexpr int PEDAL_STEP_MS = 500;
    static constexpr int PEDAL_TICK_MS = 100;

    struct Speed
    {
        QString text;
        double rate;
    };
    static const QList<Speed> &speeds();

    // Plays through libmpv.
    explicit PlayerPanel(QWidget *parent = nullptr);
    // Plays through `engine`, which the panel takes over.
    explicit PlayerPanel(PlaybackEngine *engine, QWidget *parent = nullptr);
    // Remembers where the loaded dictation stopped.
    ~PlayerPanel() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Stops, loads `path` stopped at 0 and starts building its waveform; playback does not
    // start. A file that cannot be played shows a short hint in the waveform strip.
    void load_file(const QString &path);
    void unload();
    // The loaded file, empty when nothing is loaded (or the last file could not be played).
    QString loaded_path() const;

    // Plays from stopped (from 0 after the end) or paused; nothing without a file.
    void play();
    void pause();
    // Pauses while playing, plays otherwise.
    void toggle_play();
    // Stopped at 0, the file stays loaded.
    void stop_playback();
    // To the millisecond, clamped to 0 .. the duration when one is known.
    void seek_to(qint64 ms);
    qint64 position_ms() const;
    // 0 while no duration is known.
    qint64 duration_ms() const;
    PlaybackState state() const;
    // Chooses the listed speed whose rate is nearest to `rate`, as the combo box would.
    void set_speed_rate(double rate);
    // 0 .. 100, the value of the volume slider.
    int volume() const;
    bool muted() const;
    void toggle_mute();
    void set_volume(int value);
    void volume_up();
    void volume_down();
    void speed_up();
    void speed_down();
    void skip_back();
    void skip_forward();
    void goto_start();
    void goto_end();
    void pedal_pressed(const QString &action);
    void pedal_released(const QString &action);
    void set_pedal_status(const QString &msg);
    // The skip distance from the stored "pedal.skip_ms", kept within 500 .. 30000 ms.
    void set_skip_ms(int ms);
    // The rewind on resume from "general.resume_rewind_ms", 0 (off) to 5000 ms.
    void set_resume_rewind_ms(int ms) { _resume.set_rewind_ms(ms); }
    PlaybackResume &resume() { return _resume; }
    void apply_theme();

    int skip_ms() const { return _skip_ms; }
    // "3" for 3000 ms, "1,5" for 1500 ms: the seconds named in the skip tooltips.
    static QString skip_seconds_text(int ms);
    static QString _ms_to_str(qint64 ms);

    PlaybackEngine *engine() const { return _engine; }
    WaveformWidget *waveform_view() const { return waveform; }
    // The rate of the speed chosen in the combo box, the rate heard while playing.
    double chosen_rate() const;

    // The voice filters heard; set from the stored settings, or by the user through the
    // actions below.
    void set_voice_filters(const VoiceFilters &filters);
    VoiceFilters voice_filters() const;
    // The checkable commands of the voice filters, with their shortcuts, shown by the panel's
    // listening button and put in the main window's menu as well: the same actions, so both
    // show the same state.
    struct VoiceActions
    {
        QAction *noise_reduction = nullptr;
        QAction *steady_level = nullptr;
        // In the order of VoiceChannel: both, left, right, mono.
        QList<QAction *> channels;
        // Goes to the next channel choice, after mono back to both.
        QAction *next_channel = nullptr;
    };
    const VoiceActions &voice_actions() const { return _voice; }
    // The submenu of the channel choices and the next-channel command.
    QMenu *channel_menu() const { return _m_channel; }

    // Public so the main window can mirror its value changes into the toolbar.
    QSlider *_vol_slider = nullptr;

private:
    void _init();
    void _build_ui();
    void _connect_signals();
    QPushButton *_mk_btn(const QString &icon_txt, const QString &tooltip,
                         void (PlayerPanel::*slot)());
    QString _button_style() const;
    QString _panel_style() const;
    void _update_skip_tooltips();
    // The listening button and its menu of voice filters (player_panel_voice.cpp).
    void _build_voice_button(QHBoxLayout *row);
    QString _voice_button_style() const;
    void _on_voice_chosen();
    void _on_next_channel();
    // Shows on the listening button whether a filter is on, and which.
    void _show_voice_state();
    void _fit_time_labels();
    void _align_waveform();

    void _on_position_changed(qint64 ms);
    void _on_duration_changed(qint64 ms);
    void _apply_pending_start();
    void _on_state_changed(PlaybackState state);
    void _on_error(const QString &message);
    void _on_end_of_media();
    void _on_seek(int value);
    void _on_volume_changed(int value);
    void _on_waveform_seek(double ratio);
    void _on_speed_changed(int idx);
    void _do_rewind();
    void _do_forward();

    PlaybackEngine *_engine = nullptr;
    QTimer *_rewind_timer = nullptr;
    QTimer *_forward_timer = nullptr;
    bool _pedal_connected = false;
    int _skip_ms = SKIP_MS;
    PlaybackResume _resume{std::make_unique<ResumePositions>()};
    std::optional<qint64> _pending_start; // the position a dictation picked again starts at
    qint64 _loaded_size = 0;              // the loaded file's size when it was loaded

    WaveformWidget *waveform = nullptr;
    QHBoxLayout *_wave_row = nullptr;
    QLabel *_lbl_cur = nullptr;
    QSlider *_seek_slider = nullptr;
    QLabel *_lbl_dur = nullptr;
    QPushButton *_btn_rw = nullptr;
    QPushButton *_btn_rew = nullptr;
    QPushButton *_btn_play = nullptr;
    QPushButton *_btn_fwd = nullptr;
    QPushButton *_btn_end = nullptr;
    QComboBox *_speed_box = nullptr;
    QPushButton *_btn_voice = nullptr;
    QMenu *_m_voice = nullptr;
    QMenu *_m_channel = nullptr;
    VoiceActions _voice;
    QLabel *_pedal_lbl = nullptr;
    // The position slider is being set from the engine's reports, not moved by the user.
    bool _showing_position = false;
    // When a listening screen reader was last told of the position.
    QElapsedTimer _position_told;
};
