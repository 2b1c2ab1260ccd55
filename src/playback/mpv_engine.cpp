#include "mpv_engine.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <clocale>
#include <cmath>
#include <cstring>
#include <mutex>
#include <system_error>

namespace {

// The reply tag of the filter list's setting.
constexpr std::uint64_t FILTERS_SET = 100;

// Every filter list ends in one sample format, whatever the file's, the voice filters' or the
// speed's: libmpv reopens the sound output when the format reaching it changes, which is
// heard as a gap of some 40 ms at a switch of the denoiser, the level or the speed.
constexpr const char *STEADY_FORMAT = "@quillory_format:format=format=floatp";

QByteArray with_steady_format(const QByteArray &chain)
{
    return chain.isEmpty() ? QByteArray(STEADY_FORMAT) : chain + ',' + STEADY_FORMAT;
}

// Identifiers of the observed properties, handed back in each change event.
enum Observed : std::uint64_t
{
    OBS_TIME_POS = 1,
    OBS_DURATION,
    OBS_SPEED,
    OBS_EOF,
    OBS_CHANNELS,
};

// Often enough that the position never stands still for more than 50 ms while playing.
constexpr int POSITION_TICK_MS = 40;

qint64 to_ms(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? std::llround(seconds * 1000.0) : 0;
}

QByteArray seconds_text(qint64 ms)
{
    // Written by hand: a locale's decimal comma would make libmpv read another number.
    return QByteArray::number(ms / 1000) + '.' +
           QByteArray::number(ms % 1000).rightJustified(3, '0');
}

const QString NO_LIBRARY =
    QStringLiteral("Lecture impossible : la bibliothèque de lecture libmpv n'est pas installée.");
const QString NO_START =
    QStringLiteral("Lecture impossible : le moteur audio n'a pas pu démarrer.");

// A libmpv instance set up for this program, or null when it does not start.
mpv_handle *create_player(const MpvApi &mpv)
{
    mpv_handle *handle = mpv.mpv_create();
    if (!handle)
        return nullptr;
    // An option this libmpv does not know is left out: the others still apply.
    auto set_option = [&](const char *name, const char *value) {
        mpv.mpv_set_option_string(handle, name, value);
    };
    // Nothing of a user's own mpv set-up may change how this program plays.
    set_option("config", "no");
    set_option("load-scripts", "no");
    set_option("osc", "no");
    set_option("load-stats-overlay", "no");
    set_option("load-osd-console", "no");
    set_option("load-auto-profiles", "no");
    set_option("ytdl", "no");
    set_option("input-default-bindings", "no");
    set_option("input-vo-keyboard", "no");
    set_option("input-terminal", "no");
    set_option("terminal", "no");
    set_option("resume-playback", "no");
    set_option("save-position-on-quit", "no");
    // Dictations are sound: no window, no cover art, no subtitles or companion files.
    set_option("video", "no");
    set_option("vo", "null");
    set_option("audio-display", "no");
    set_option("sub-auto", "no");
    set_option("audio-file-auto", "no");
    set_option("cover-art-auto", "no");
    // A typist slows a voice down to understand it, not to hear it lower.
    set_option("audio-pitch-correction", "yes");
    // Skips and pedal steps land on the millisecond asked, not on the nearest key frame.
    set_option("hr-seek", "yes");
    // At the end the file stays loaded, so going back to its start or skipping still works.
    set_option("keep-open", "yes");
    // libmpv's end of file otherwise comes as soon as the last samples are handed to the sound
    // server, some 0.3 s before they are heard; the pause that follows it would cut them, and
    // with them the dictation's last word. Without gapless audio the end comes once they are
    // played.
    set_option("gapless-audio", "no");
    set_option("idle", "yes");
    set_option("pause", "yes");
    set_option("audio-client-name", "Quillory");
    // PulseAudio first: PipeWire desktops serve it too, and trying PipeWire's own client where
    // no PipeWire runs only prints complaints.
    set_option("ao", "pulse,pipewire,alsa");
    set_option("af", STEADY_FORMAT);

    if (mpv.mpv_initialize(handle) < 0) {
        mpv.mpv_terminate_destroy(handle);
        return nullptr;
    }
    mpv.mpv_observe_property(handle, OBS_TIME_POS, "time-pos", MPV_FORMAT_DOUBLE);
    mpv.mpv_observe_property(handle, OBS_DURATION, "duration", MPV_FORMAT_DOUBLE);
    mpv.mpv_observe_property(handle, OBS_SPEED, "speed", MPV_FORMAT_DOUBLE);
    mpv.mpv_observe_property(handle, OBS_EOF, "eof-reached", MPV_FORMAT_FLAG);
    mpv.mpv_observe_property(handle, OBS_CHANNELS, "audio-params/channel-count", MPV_FORMAT_INT64);
    return handle;
}

} // namespace

// What the set-up thread hands over, under the mutex: the thread writes it once, the engine
// reads it after.
struct MpvSetup
{
    std::mutex mutex;
    bool done = false;
    MpvApi api;
    mpv_handle *handle = nullptr;
    QString error;
};

MpvEngine::MpvEngine(QObject *parent, const char *library)
    : PlaybackEngine(parent), _library(library ? library : MPV_LIBRARY),
      _setup(std::make_shared<MpvSetup>())
{
    _tick.setObjectName(QStringLiteral("position_tick"));
    _tick.setInterval(POSITION_TICK_MS);
    _tick.setTimerType(Qt::PreciseTimer);
    connect(&_tick, &QTimer::timeout, this, &MpvEngine::_on_tick);

    // libmpv refuses to start under a locale that writes numbers with a comma.
    const char *numeric = std::setlocale(LC_NUMERIC, nullptr);
    if (!numeric || std::strcmp(numeric, "C") != 0)
        std::setlocale(LC_NUMERIC, "C");

    // libmpv is set up at the first file loaded: a user who only looks through the folders
    // never pays for its two hundred libraries and their 40 MB.
}

MpvEngine::~MpvEngine()
{
    if (_setup_thread.joinable())
        _setup_thread.join();
    if (!_setup_adopted) {
        const std::lock_guard lock(_setup->mutex);
        if (_setup->handle)
            _setup->api.mpv_terminate_destroy(_setup->handle);
        return;
    }
    if (!_mpv)
        return;
    // After this returns libmpv calls nothing of this object any more.
    _api.mpv_set_wakeup_callback(_mpv, nullptr, nullptr);
    _api.mpv_terminate_destroy(_mpv);
}

void MpvEngine::_start_setup()
{
    if (_setup_thread.joinable() || _setup_adopted)
        return;
    auto set_up = [setup = _setup, library = _library] {
        MpvApi api;
        mpv_handle *handle = nullptr;
        QString error;
        if (!load_mpv_library(library.constData(), &api))
            error = NO_LIBRARY;
        else if (!(handle = create_player(api)))
            error = NO_START;
        const std::lock_guard lock(setup->mutex);
        setup->api = api;
        setup->handle = handle;
        setup->error = error;
        setup->done = true;
    };
    try {
        _setup_thread = std::thread([this, set_up] {
            set_up();
            // Called by name: Qt Core alone then makes and runs the queued call. The
            // destructor joins this thread first, so the engine still exists here.
            QMetaObject::invokeMethod(this, "_adopt_setup", Qt::QueuedConnection);
        });
    } catch (const std::system_error &) {
        // No thread to spare: the set-up runs here, and the window waits for it this once.
        set_up();
        _adopt_setup();
    }
}

bool MpvEngine::available()
{
    _start_setup();
    if (_setup_thread.joinable())
        _setup_thread.join();
    _adopt_setup();
    return _mpv != nullptr;
}

void MpvEngine::_adopt_setup()
{
    if (_setup_adopted)
        return;
    {
        const std::lock_guard lock(_setup->mutex);
        if (!_setup->done)
            return;
        _api = _setup->api;
        _mpv = _setup->handle;
        _setup_error = _setup->error;
        _setup->handle = nullptr;
    }
    _setup_adopted = true;
    if (!_mpv) {
        if (_load_waiting) {
            _load_waiting = false;
            _fail(_setup_error);
        }
        return;
    }
    _api.mpv_set_wakeup_callback(_mpv, &MpvEngine::_wakeup, this);
    // What was asked meanwhile, in the order a caller would have sent it.
    if (_volume != 1.0)
        set_volume(_volume);
    if (_muted)
        set_muted(_muted);
    if (_rate_waiting)
        set_rate(*_rate_waiting);
    _rate_waiting.reset();
    _send_voice_filters();
    if (_load_waiting) {
        _load_waiting = false;
        _set_pause(_state != PlaybackState::Playing);
        _send_load();
        // A position asked before the file was open waits for it in `_start_at`; the running
        // position starts from there now that the sound does.
        _since_position.start();
    }
    // Events libmpv queued before the wakeup callback was set.
    _drain_events();
}

void MpvEngine::_wakeup(void *context)
{
    // Called on one of libmpv's threads: only queue a call to the GUI thread, once per batch.
    auto *self = static_cast<MpvEngine *>(context);
    if (!self->_wakeup_queued.exchange(true))
        QMetaObject::invokeMethod(self, &MpvEngine::_drain_events, Qt::QueuedConnection);
}

void MpvEngine::_drain_events()
{
    _wakeup_queued = false;
    if (!_mpv)
        return;
    for (;;) {
        const mpv_event *event = _api.mpv_wait_event(_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        _handle(*event);
    }
}

void MpvEngine::_handle(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_START_FILE:
        if (_pending_loads > 0)
            --_pending_loads;
        break;
    case MPV_EVENT_FILE_LOADED:
        if (_pending_loads > 0 || _source.isEmpty())
            break;
        _ready = true;
        if (_start_at > 0)
            _send_seek(_start_at);
        _start_at = 0;
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        if (end && _pending_loads == 0)
            _on_end_file(end->reason, end->error);
        break;
    }
    case MPV_EVENT_SET_PROPERTY_REPLY:
        if (event.reply_userdata == FILTERS_SET && event.error < 0)
            _drop_voice_filters(false);
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        _seeking = false;
        if (_pending_loads == 0 && _ready && !_restarted) {
            // The sound starts from here: the running position starts with it.
            _restarted = true;
            _since_position.start();
        }
        _check_end();
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *prop = static_cast<const mpv_event_property *>(event.data);
        if (!prop)
            break;
        if (event.reply_userdata == OBS_SPEED) {
            if (prop->format == MPV_FORMAT_DOUBLE) {
                const double rate = *static_cast<const double *>(prop->data);
                if (rate != _rate) {
                    _rebase();
                    _rate = rate;
                    emit rate_changed(rate);
                }
            }
            break;
        }
        if (event.reply_userdata == OBS_CHANNELS) {
            // Whichever file it is from: the filters must suit the sound decoded now.
            if (prop->format == MPV_FORMAT_INT64) {
                _channels = static_cast<int>(*static_cast<const std::int64_t *>(prop->data));
                _send_voice_filters();
            }
            break;
        }
        // The rest belongs to the file: ignore what an older one still reports.
        if (_pending_loads > 0 || !_ready)
            break;
        if (event.reply_userdata == OBS_DURATION) {
            _set_duration(prop->format == MPV_FORMAT_DOUBLE
                              ? to_ms(*static_cast<const double *>(prop->data))
                              : 0);
        } else if (event.reply_userdata == OBS_TIME_POS) {
            if (prop->format == MPV_FORMAT_DOUBLE && !_seeking && !_at_end && !_position_asked)
                _take_reported_position(to_ms(*static_cast<const double *>(prop->data)));
        } else if (event.reply_userdata == OBS_EOF) {
            _mpv_eof = prop->format == MPV_FORMAT_FLAG && *static_cast<int *>(prop->data);
            _check_end();
        }
        break;
    }
    default:
        break;
    }
}

void MpvEngine::_check_end()
{
    if (!_mpv_eof || _at_end || _seeking || !_ready)
        return;
    _at_end = true;
    _set_pause(true);
    if (_duration > 0)
        _set_position(_duration);
    _set_state(PlaybackState::Stopped);
    emit end_of_media();
}

void MpvEngine::_on_end_file(int reason, int error)
{
    if (reason != MPV_END_FILE_REASON_ERROR && reason != MPV_END_FILE_REASON_EOF)
        return;
    if (_source.isEmpty())
        return;
    if (reason == MPV_END_FILE_REASON_ERROR && _drop_voice_filters(true))
        return;
    if (reason == MPV_END_FILE_REASON_EOF) {
        // Only when the file could not be kept open: it is gone, nothing more can be played.
        _ready = false;
        _set_state(PlaybackState::Stopped);
        emit end_of_media();
        return;
    }
    const QString name = QFileInfo(_source).fileName();
    QString message;
    switch (error) {
    case MPV_ERROR_AO_INIT_FAILED:
        message = QStringLiteral("Lecture impossible : aucune sortie audio n'est disponible.");
        break;
    case MPV_ERROR_NOTHING_TO_PLAY:
        message =
            QStringLiteral("Lecture impossible : « %1 » ne contient aucun son lisible.").arg(name);
        break;
    default:
        message = QStringLiteral("Lecture impossible : « %1 » n'est pas un fichier audio lisible.")
                      .arg(name);
        break;
    }
    _fail(message);
}

void MpvEngine::_fail(const QString &message)
{
    _ready = false;
    _at_end = false;
    _seeking = false;
    _start_at = 0;
    _source.clear();
    emit source_changed(_source);
    _set_duration(0);
    _set_position(0);
    _set_state(PlaybackState::Stopped);
    emit error_occurred(message);
}

void MpvEngine::_set_state(PlaybackState state)
{
    if (state == _state)
        return;
    // The position stops running where it stands, or starts running from there.
    _rebase();
    _state = state;
    if (state == PlaybackState::Playing)
        _tick.start();
    else
        _tick.stop();
    emit state_changed(state);
}

void MpvEngine::_take_reported_position(qint64 ms)
{
    const qint64 shown = _current_position();
    if (_state != PlaybackState::Playing || ms >= shown) {
        _set_position(ms);
        return;
    }
    // libmpv's first reports after the sound starts lag behind the running position: rather
    // than going back while the sound plays on, the position stands until the sound reaches
    // it, then runs from libmpv's report.
    _position = ms;
    _since_position.start();
    _floor = shown;
}

void MpvEngine::_set_position(qint64 ms)
{
    _floor = 0;
    _since_position.start();
    _position = ms;
    if (ms == _shown)
        return;
    _shown = ms;
    emit position_changed(ms);
}

qint64 MpvEngine::_current_position() const
{
    // Nothing runs before libmpv has the file open at the position asked: no sound is heard
    // yet, and running on meanwhile would make the position jump back once libmpv reports.
    if (_state != PlaybackState::Playing || _at_end || !_mpv || !_restarted ||
        !_since_position.isValid())
        return std::max(_position, _floor);
    const auto ran = static_cast<qint64>(static_cast<double>(_since_position.elapsed()) * _rate);
    const qint64 now = std::max(_position + ran, _floor);
    return _duration > 0 ? std::min(now, _duration) : now;
}

void MpvEngine::_rebase()
{
    _position = _current_position();
    _floor = 0;
    _since_position.start();
}

void MpvEngine::_on_tick()
{
    const qint64 now = _current_position();
    if (now == _shown)
        return;
    _shown = now;
    emit position_changed(now);
}

void MpvEngine::_set_duration(qint64 ms)
{
    if (ms == _duration)
        return;
    _duration = ms;
    emit duration_changed(ms);
}

void MpvEngine::_set_pause(bool pause)
{
    if (!_mpv)
        return;
    int flag = pause ? 1 : 0;
    _api.mpv_set_property_async(_mpv, 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvEngine::_send_seek(qint64 ms)
{
    const QByteArray target = seconds_text(ms);
    const char *args[] = {"seek", target.constData(), "absolute+exact", nullptr};
    _seeking = true;
    // Each caller sets the position asked; it stands until libmpv is there.
    _restarted = false;
    // Until libmpv says otherwise, a seek leaves the end.
    _mpv_eof = false;
    _api.mpv_command_async(_mpv, 0, args);
}

void MpvEngine::load(const QString &path)
{
    _ready = false;
    _restarted = false;
    _at_end = false;
    _mpv_eof = false;
    _seeking = false;
    _position_asked = false;
    _start_at = 0;
    _set_pause(true);
    _source = path;
    emit source_changed(_source);
    _set_state(PlaybackState::Stopped);
    _set_position(0);
    _set_duration(0);
    _load_waiting = false;
    if (path.isEmpty()) {
        if (_mpv) {
            const char *args[] = {"stop", nullptr};
            _api.mpv_command_async(_mpv, 0, args);
        }
        return;
    }
    if (_unusable()) {
        // Reported once the caller has finished loading, as a back-end error would be.
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                if (_source == path)
                    _fail(_setup_error);
            },
            Qt::QueuedConnection);
        return;
    }
    const QFileInfo info(path);
    if (!info.isFile()) {
        const QString name = info.fileName();
        // A pipe, a device or a folder is there, but is no audio file: libmpv would wait on
        // a pipe, or read a device without end.
        const QString message =
            info.exists()
                ? QStringLiteral("Lecture impossible : « %1 » n'est pas un fichier audio lisible.")
                      .arg(name)
                : QStringLiteral("Lecture impossible : « %1 » est introuvable.").arg(name);
        QMetaObject::invokeMethod(
            this,
            [this, path, message] {
                if (_source == path)
                    _fail(message);
            },
            Qt::QueuedConnection);
        if (_mpv) {
            const char *args[] = {"stop", nullptr};
            _api.mpv_command_async(_mpv, 0, args);
        }
        return;
    }
    if (!_mpv) {
        // Sent when libmpv is in; the set-up starts now if it has not yet.
        _load_waiting = true;
        _start_setup();
        return;
    }
    _send_load();
}

void MpvEngine::_send_load()
{
    // A full path is never read as a protocol or an option.
    const QByteArray full = QFile::encodeName(QFileInfo(_source).absoluteFilePath());
    const char *args[] = {"loadfile", full.constData(), "replace", nullptr};
    ++_pending_loads;
    _api.mpv_command_async(_mpv, 0, args);
}

void MpvEngine::play()
{
    if (_source.isEmpty() || _unusable())
        return;
    if (_at_end) {
        _at_end = false;
        _set_position(0);
        if (_ready)
            _send_seek(0);
    }
    _position_asked = false;
    _set_pause(false);
    _set_state(PlaybackState::Playing);
}

void MpvEngine::pause()
{
    if (_source.isEmpty() || _unusable())
        return;
    _set_pause(true);
    _set_state(PlaybackState::Paused);
}

void MpvEngine::stop()
{
    if (_source.isEmpty() || _unusable())
        return;
    _set_pause(true);
    _at_end = false;
    _position_asked = true;
    if (_ready)
        _send_seek(0);
    else
        _start_at = 0;
    _set_position(0);
    _set_state(PlaybackState::Stopped);
}

void MpvEngine::seek(qint64 ms)
{
    if (_source.isEmpty() || _unusable())
        return;
    ms = std::max<qint64>(0, ms);
    if (_duration > 0)
        ms = std::min(ms, _duration);
    if (_at_end && ms < _duration) {
        _at_end = false;
    }
    if (_state != PlaybackState::Playing)
        _position_asked = true;
    _set_position(ms);
    if (_ready)
        _send_seek(ms);
    else
        _start_at = ms;
}

void MpvEngine::set_rate(double rate)
{
    if (!std::isfinite(rate) || rate <= 0)
        return;
    if (!_mpv) {
        _rate_waiting = rate;
        return;
    }
    // Acknowledged (and rate_changed emitted) when libmpv reports the new speed.
    _api.mpv_set_property_async(_mpv, 0, "speed", MPV_FORMAT_DOUBLE, &rate);
}

void MpvEngine::set_volume(double volume)
{
    volume = std::clamp(volume, 0.0, 1.0);
    if (_mpv) {
        double percent = volume * 100.0;
        _api.mpv_set_property_async(_mpv, 0, "volume", MPV_FORMAT_DOUBLE, &percent);
    }
    if (volume == _volume)
        return;
    _volume = volume;
    emit volume_changed(volume);
}

void MpvEngine::set_muted(bool muted)
{
    if (_mpv) {
        int flag = muted ? 1 : 0;
        _api.mpv_set_property_async(_mpv, 0, "mute", MPV_FORMAT_FLAG, &flag);
    }
    if (muted == _muted)
        return;
    _muted = muted;
    emit muted_changed(muted);
}

void MpvEngine::set_voice_filters(const VoiceFilters &filters)
{
    if (filters == _voice)
        return;
    _voice = filters;
    // Sent once the caller is done: several switched together rebuild the filters once.
    if (!_voice_queued) {
        _voice_queued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                _voice_queued = false;
                _send_voice_filters();
            },
            Qt::QueuedConnection);
    }
    emit voice_filters_changed();
}

void MpvEngine::_send_voice_filters()
{
    if (!_mpv)
        return;
    const QByteArray chain = _filters_refused ? QByteArray() : _chain_maker(_voice, _channels);
    if (chain == _sent_filters)
        return;
    _sent_filters = chain;
    // libmpv keeps the labelled filters that did not change and goes on playing where it is.
    const QByteArray list = with_steady_format(chain);
    const char *text = list.constData();
    _api.mpv_set_property_async(_mpv, FILTERS_SET, "af", MPV_FORMAT_STRING, &text);
    // What libmpv has buffered ahead (some 300 ms) went through the old filters: a seek to
    // where playback stands, reckoned by libmpv from what is heard, drops it, so the change
    // is heard at once (a gap of some 7 ms). Not with the denoiser before or after: its delay
    // makes that seek hear 130 ms again, and starting it anew leaves a 50 ms gap, where left
    // alone it keeps what it learnt of the noise and the change comes in without a gap.
    const bool noise = _voice.noise_reduction;
    const bool flush = !noise && !_sent_noise;
    _sent_noise = noise;
    if (flush && _state == PlaybackState::Playing && _ready && !_at_end) {
        const char *args[] = {"seek", "0", "relative+exact", nullptr};
        _seeking = true;
        _mpv_eof = false;
        _api.mpv_command_async(_mpv, 0, args);
    }
}

bool MpvEngine::_drop_voice_filters(bool reopen)
{
    if (_filters_refused || _sent_filters.isEmpty())
        return false;
    _filters_refused = true;
    _sent_filters.clear();
    const char *none = STEADY_FORMAT;
    _api.mpv_set_property_async(_mpv, 0, "af", MPV_FORMAT_STRING, &none);
    if (reopen) {
        // Refused as the file was opened, which failed with it: it is opened again as it
        // stood, playing or not.
        _ready = false;
        _seeking = false;
        _start_at = _position;
        _send_load();
    }
    return true;
}
