#pragma once

#include "voice_filters.h"

#include <QObject>
#include <QString>

// What the engine is doing with the loaded file.
enum class PlaybackState
{
    Stopped,
    Playing,
    Paused,
};

// The seam between the player panel and whatever makes the sound. Every call returns at once
// and is made on the GUI thread; every signal arrives on the GUI thread. Positions and
// durations are whole milliseconds; a duration of 0 means none is known yet.
//
// The rate, the volume and the mute belong to the engine, not to the file: they apply in any
// state (also before the first load) and are kept across loads.
class PlaybackEngine : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaybackEngine)
public:
    explicit PlaybackEngine(QObject *parent = nullptr) : QObject(parent) {}

    // Replaces the loaded file by `path`, stopped at 0; an empty path unloads. A file that
    // cannot be played ends in `error_occurred` and leaves nothing loaded.
    virtual void load(const QString &path) = 0;
    // From stopped (also at the end of the file, which starts again from 0) or paused.
    virtual void play() = 0;
    virtual void pause() = 0;
    // Paused at position 0, the file stays loaded.
    virtual void stop() = 0;
    // To the exact millisecond, in any state with a file loaded.
    virtual void seek(qint64 ms) = 0;
    virtual void set_rate(double rate) = 0;
    // 0.0 .. 1.0
    virtual void set_volume(double volume) = 0;
    virtual void set_muted(bool muted) = 0;
    // Noise reduction, a steady voice level and the side heard: taken at once, also while
    // playing (no restart, the position kept), and kept across loads like the rate. The
    // waveform is not concerned: it shows the file as it is.
    virtual void set_voice_filters(const VoiceFilters &filters) = 0;

    virtual QString source() const = 0;
    virtual qint64 position_ms() const = 0;
    virtual qint64 duration_ms() const = 0;
    virtual PlaybackState state() const = 0;
    // The rate last acknowledged by the back-end: the rate heard.
    virtual double rate() const = 0;
    virtual double volume() const = 0;
    virtual bool muted() const = 0;
    virtual VoiceFilters voice_filters() const = 0;

signals:
    void source_changed(const QString &path);
    void position_changed(qint64 ms);
    void duration_changed(qint64 ms);
    void state_changed(PlaybackState state);
    void rate_changed(double rate);
    void volume_changed(double volume);
    void muted_changed(bool muted);
    void voice_filters_changed();
    // Playback reached the end: the file stays loaded, stopped at its end.
    void end_of_media();
    // The loaded file cannot be played; `message` is a short French sentence for the user.
    void error_occurred(const QString &message);
};
