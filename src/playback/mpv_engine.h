#pragma once

#include "mpv_library.h"
#include "playback_engine.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

struct MpvSetup;

// Playback through libmpv, set up as a part of this program rather than as a media player:
// audio only, no configuration, scripts or key bindings of the user's own mpv, the pitch kept
// at every speed, exact seeks, and the file kept open at its end.
//
// libmpv runs its own threads. It only wakes this object up through a queued call, and every
// command is sent asynchronously, so the GUI thread never waits for it.
//
// libmpv itself is loaded and set up on a thread of the engine's own, started by the first
// file loaded, so nothing of it is in memory until something is to be played. Until it is in,
// the engine keeps what it is asked (the file, play or pause, seeks, rate, volume, mute, voice
// filters) and hands it to libmpv on arrival.
class MpvEngine : public PlaybackEngine
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MpvEngine)
public:
    // `library` names the libmpv to load (MPV_LIBRARY when null).
    explicit MpvEngine(QObject *parent = nullptr, const char *library = nullptr);
    ~MpvEngine() override;

    // Sets libmpv up if it is not yet, and waits for that to end. False when it failed: libmpv is
    // missing or did not start, and every load then reports an error.
    bool available();

    void load(const QString &path) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(qint64 ms) override;
    void set_rate(double rate) override;
    void set_volume(double volume) override;
    void set_muted(bool muted) override;
    void set_voice_filters(const VoiceFilters &filters) override;

    QString source() const override { return _source; }
    qint64 position_ms() const override { return _current_position(); }
    qint64 duration_ms() const override { return _duration; }
    PlaybackState state() const override { return _state; }
    double rate() const override { return _rate; }
    double volume() const override { return _volume; }
    bool muted() const override { return _muted; }
    // Another maker of the filter list than voice_filter_chain (for tests: one naming a filter
    // the FFmpeg in use lacks).
    void set_filter_chain_maker(std::function<QByteArray(const VoiceFilters &, int)> maker)
    {
        _chain_maker = std::move(maker);
    }
    VoiceFilters voice_filters() const override { return _voice; }

private:
    // Starts the set-up thread, once.
    void _start_setup();
    // Takes libmpv over from the set-up thread once it is done (called through the event queue
    // by that thread, or directly after waiting for it), and hands it what was asked meanwhile.
    Q_INVOKABLE void _adopt_setup();
    void _send_load();
    // libmpv is missing or did not start.
    bool _unusable() const { return _setup_adopted && !_mpv; }
    static void _wakeup(void *context);
    void _drain_events();
    void _handle(const mpv_event &event);
    void _on_end_file(int reason, int error);
    // Ends playback once libmpv is at the end of the file and no seek is under way.
    void _check_end();
    void _set_state(PlaybackState state);
    void _set_position(qint64 ms);
    // A position libmpv reported while no seek is under way.
    void _take_reported_position(qint64 ms);
    // libmpv reports the position of an audio-only file every 50 to 500 ms; between two
    // reports the position runs on from the last one at the rate heard.
    qint64 _current_position() const;
    void _rebase();
    void _on_tick();
    void _set_duration(qint64 ms);
    void _send_seek(qint64 ms);
    void _set_pause(bool pause);
    void _fail(const QString &message);
    // Hands libmpv the filter list for the voice filters and the channels of the file heard,
    // when it differs from the one it has.
    void _send_voice_filters();
    // libmpv could not build the filters (an FFmpeg without one of them): no filter list is
    // sent any more, and when that ended the file (`reopen`) it is opened again without any,
    // from where it was. False when there were none to leave out.
    bool _drop_voice_filters(bool reopen);

    mpv_handle *_mpv = nullptr;
    MpvApi _api;
    std::atomic<bool> _wakeup_queued{false};

    QByteArray _library;
    std::shared_ptr<MpvSetup> _setup;
    std::thread _setup_thread;
    // Set once the set-up has been taken over; `_setup_error` is then empty when it worked.
    bool _setup_adopted = false;
    QString _setup_error;
    // A load asked before libmpv was in, sent on arrival.
    bool _load_waiting = false;
    std::optional<double> _rate_waiting;

    QString _source;
    PlaybackState _state = PlaybackState::Stopped;
    qint64 _position = 0;
    // While playing, the position shown when libmpv reported one behind it: the position does
    // not go below it. 0 for none.
    qint64 _floor = 0;
    // The position last told through position_changed.
    qint64 _shown = 0;
    qint64 _duration = 0;
    double _rate = 1.0;
    double _volume = 1.0;
    bool _muted = false;
    VoiceFilters _voice;
    // Channels of the sound libmpv decodes, 0 before it has said.
    int _channels = 0;
    bool _voice_queued = false;
    // The filter list libmpv was last given, and whether it held the denoiser.
    QByteArray _sent_filters;
    bool _sent_noise = false;
    bool _filters_refused = false;
    std::function<QByteArray(const VoiceFilters &, int)> _chain_maker = voice_filter_chain;
    // When the last position was set, for running it on while playing.
    QElapsedTimer _since_position;
    // Shows the running position while playing; it reads nothing from libmpv.
    QTimer _tick;

    // Loads sent to libmpv whose start it has not reported yet: what it reports meanwhile
    // belongs to an older file.
    int _pending_loads = 0;
    // The current file is open in libmpv and can be seeked.
    bool _ready = false;
    // A seek was sent and libmpv has not restarted playback yet: positions it reports
    // meanwhile are from before the seek.
    bool _seeking = false;
    // libmpv has restarted playback since the last load or seek: from then on the sound runs
    // whenever it is not paused, and the position runs with it.
    bool _restarted = false;
    // A position was asked while the sound stands still: it is the position until playing
    // resumes. libmpv restarts once for several seeks sent close together, and what it reports
    // after the first restart may be from before the last seek.
    bool _position_asked = false;
    // The position where a seek asked before the file was open must start.
    qint64 _start_at = 0;
    bool _at_end = false;
    // libmpv's own end-of-file flag, as last reported.
    bool _mpv_eof = false;
};
