// The window's side of the media-player interface: binds the player panel to the MPRIS
// service, so media keys, headset buttons and playerctl reach the same panel operations as
// the toolbar.
#include "dictation_file.h"
#include "dictation_table.h"
#include "main_window.h"
#include "mpris_control.h"
#include "mpris_service.h"
#include "player_panel.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSlider>
#include <QTimer>
#include <cmath>
#include <memory>

namespace {

class PanelMprisControl final : public MprisPlayerControl
{
public:
    explicit PanelMprisControl(MainWindow *window) : MprisPlayerControl(window), _window(window)
    {
        // Changes are told from the event loop, coalesced: never while the window is being
        // torn down, when the panel's parts go one by one.
        _changed.setSingleShot(true);
        _changed.setInterval(0);
        connect(&_changed, &QTimer::timeout, this, &MprisPlayerControl::changed);
        const auto later = [this] { _changed.start(); };
        PlayerPanel *panel = window->player;
        PlaybackEngine *media = panel->engine();
        connect(media, &PlaybackEngine::state_changed, this, later);
        connect(media, &PlaybackEngine::source_changed, this, later);
        connect(media, &PlaybackEngine::duration_changed, this, later);
        connect(media, &PlaybackEngine::position_changed, this, &PanelMprisControl::_on_position);
        connect(panel->_vol_slider, &QSlider::valueChanged, this, later);
        // The toolbar's slider sets the panel's with its signals blocked: the engine tells.
        connect(media, &PlaybackEngine::volume_changed, this, later);
        if (auto *speed = panel->findChild<QComboBox *>(QStringLiteral("speed_box")))
            connect(speed, &QComboBox::currentIndexChanged, this, later);
        connect(window->table, &DictationTable::file_selected, this,
                [this, later](const std::shared_ptr<DictationFile> &record) {
                    _record = record;
                    later();
                });
    }

    Status status() const override
    {
        switch (_media()->state()) {
        case PlaybackState::Playing:
            return Status::Playing;
        case PlaybackState::Paused:
            return Status::Paused;
        case PlaybackState::Stopped:
            break;
        }
        // Desktop players take a stopped player to be at 0 and show 0 whatever the Position
        // says: a dictation stopped elsewhere (a seek before playing, its end, a resumed
        // start) is told as paused there.
        if (!_media()->source().isEmpty() && _media()->position_ms() != 0)
            return Status::Paused;
        return Status::Stopped;
    }

    qint64 position_ms() const override { return _media()->position_ms(); }

    MprisTrack track() const override
    {
        MprisTrack track;
        track.path = _media()->source();
        if (track.path.isEmpty())
            return track;
        track.length_ms = _media()->duration_ms();
        const auto record = _record.lock();
        if (record && record->author.is_string() &&
            QFileInfo(record->path).absoluteFilePath() == track.path)
            track.artist = QString::fromStdString(record->author.get<std::string>());
        return track;
    }

    double rate() const override { return _window->player->chosen_rate(); }

    QList<double> rates() const override
    {
        QList<double> list;
        for (const PlayerPanel::Speed &speed : PlayerPanel::speeds())
            list.append(speed.rate);
        return list;
    }

    double volume() const override { return _window->player->_vol_slider->value() / 100.0; }

    void play_pause() override { _window->player->toggle_play(); }
    void stop() override { _window->player->stop_playback(); }
    void next() override { _window->_next_file(); }
    void previous() override { _window->_prev_file(); }

    void raise() override
    {
        if (_window->isMinimized())
            _window->showNormal();
        _window->show();
        _window->raise();
        _window->activateWindow();
    }

    void seek_to(qint64 ms) override
    {
        _window->player->seek_to(ms);
        _expect_jump = true;
    }

    void set_rate(double wanted) override
    {
        // Through the panel's own speed steps, so the combo box and the player agree.
        PlayerPanel *panel = _window->player;
        for (int i = 0; i < PlayerPanel::speeds().size() && panel->chosen_rate() < wanted; ++i)
            panel->speed_up();
        for (int i = 0; i < PlayerPanel::speeds().size() && panel->chosen_rate() > wanted; ++i)
            panel->speed_down();
    }

    void set_volume(double volume) override
    {
        // The slider's own change reaches the audio output and the toolbar's slider.
        _window->player->_vol_slider->setValue(int(std::lround(volume * 100.0)));
    }

    void open_file(const QString &path) override
    {
        // As "open with" from the file manager: a listed file is picked, another is added
        // to the list and picked.
        LaunchPaths launch;
        launch.files = {path};
        _window->_open_paths(launch);
    }

private:
    PlaybackEngine *_media() const { return _window->player->engine(); }

    // Desktop players follow the position themselves and need to hear only of jumps: one asked
    // for here, or any move that normal playback cannot explain.
    // Only the player that sent the change is looked at.
    void _on_position(qint64 ms)
    {
        const qint64 elapsed = _since_last.isValid() ? _since_last.restart() : 0;
        if (!_since_last.isValid())
            _since_last.start();
        const PlaybackEngine *media = _media();
        const bool playing = media->state() == PlaybackState::Playing;
        const double expected =
            double(_last_ms) + (playing ? double(elapsed) * media->rate() : 0.0);
        const bool jumped = std::abs(double(ms) - expected) > 1000.0;
        _last_ms = ms;
        // Leaving 0 or coming back to it while stopped changes the status told.
        if (!playing)
            _changed.start();
        if (_expect_jump || jumped) {
            _expect_jump = false;
            emit seeked(ms);
        }
    }

    MainWindow *_window;
    QTimer _changed;
    std::weak_ptr<DictationFile> _record;
    QElapsedTimer _since_last;
    qint64 _last_ms = 0;
    bool _expect_jump = false;
};

} // namespace

void MainWindow::_start_mpris()
{
    // Without a session bus nothing is registered and nothing is started.
    start_mpris(new PanelMprisControl(this), this);
}
