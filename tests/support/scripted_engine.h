#pragma once

#include "playback_engine.h"

#include <QHash>

// A playback engine driven by the test: files play when the test has given their duration,
// time moves only through seeks and advance(), and every call takes effect at once.
class ScriptedEngine : public PlaybackEngine
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptedEngine)
public:
    explicit ScriptedEngine(QObject *parent = nullptr);

    // `path` plays and lasts `ms`; a path without a duration fails to load.
    void script_file(const QString &path, qint64 ms);
    // Moves time on by `ms` while playing; reaching the duration ends the media.
    void advance(qint64 ms);

    int seek_count() const { return _seeks; }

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
    qint64 position_ms() const override { return _position; }
    qint64 duration_ms() const override { return _duration; }
    PlaybackState state() const override { return _state; }
    double rate() const override { return _rate; }
    double volume() const override { return _volume; }
    bool muted() const override { return _muted; }
    VoiceFilters voice_filters() const override { return _voice; }

private:
    void _set_state(PlaybackState state);
    void _set_position(qint64 ms);

    QHash<QString, qint64> _scripted;
    QString _source;
    PlaybackState _state = PlaybackState::Stopped;
    qint64 _position = 0;
    qint64 _duration = 0;
    double _rate = 1.0;
    double _volume = 1.0;
    bool _muted = false;
    VoiceFilters _voice;
    bool _at_end = false;
    int _seeks = 0;
};
