/*
 * Simulates a playback engine without media or clock: files exist only once scripted with a
 * duration, and time passes only when advance is called. Setters emit a signal on a real change
 * alone, and state and position changes go through two private helpers that see to this. Transport
 * calls do nothing while no source is loaded.
 */
#include "scripted_engine.h"

#include <algorithm>

ScriptedEngine::ScriptedEngine(QObject *parent) : PlaybackEngine(parent) {}

void ScriptedEngine::script_file(const QString &path, qint64 ms)
{
    _scripted.insert(path, ms);
}

void ScriptedEngine::advance(qint64 ms)
{
    if (_state != PlaybackState::Playing)
        return;
    // At rate 1.5, 2000 ms from position 1000 lead to 4000; a file of 3500 ms would end instead,
    // at 3500.
    const qint64 target = _position + static_cast<qint64>(static_cast<double>(ms) * _rate);
    if (target >= _duration) {
        _set_position(_duration);
        // Set before the signals below, so a listener that calls play starts again from zero.
        _at_end = true;
        _set_state(PlaybackState::Stopped);
        emit end_of_media();
        return;
    }
    _set_position(target);
}

void ScriptedEngine::load(const QString &path)
{
    _source = path;
    _at_end = false;
    emit source_changed(path);
    _set_state(PlaybackState::Stopped);
    _set_position(0);
    const qint64 duration = _scripted.value(path, -1);
    // An unscripted path yields -1 and fails; an empty path passes without an error and leaves the
    // engine unloaded, with duration 0.
    if (!path.isEmpty() && duration < 0) {
        _source.clear();
        emit source_changed(_source);
        if (_duration != 0) {
            _duration = 0;
            emit duration_changed(0);
        }
        emit error_occurred(QStringLiteral("Lecture impossible : fichier non lisible."));
        return;
    }
    const qint64 known = std::max<qint64>(0, duration);
    if (known != _duration) {
        _duration = known;
        emit duration_changed(known);
    }
}

void ScriptedEngine::play()
{
    if (_source.isEmpty())
        return;
    if (_at_end) {
        _at_end = false;
        _set_position(0);
    }
    _set_state(PlaybackState::Playing);
}

void ScriptedEngine::pause()
{
    if (_source.isEmpty())
        return;
    _set_state(PlaybackState::Paused);
}

void ScriptedEngine::stop()
{
    if (_source.isEmpty())
        return;
    _at_end = false;
    _set_position(0);
    _set_state(PlaybackState::Stopped);
}

void ScriptedEngine::seek(qint64 ms)
{
    if (_source.isEmpty())
        return;
    // Counts each call made with a source loaded, even one that leaves the position as it is.
    ++_seeks;
    ms = std::max<qint64>(0, ms);
    // With no known duration there is no upper limit.
    if (_duration > 0)
        ms = std::min(ms, _duration);
    _at_end = false;
    _set_position(ms);
}

void ScriptedEngine::set_rate(double rate)
{
    if (rate == _rate || rate <= 0)
        return;
    _rate = rate;
    emit rate_changed(rate);
}

void ScriptedEngine::set_volume(double volume)
{
    volume = std::clamp(volume, 0.0, 1.0);
    if (volume == _volume)
        return;
    _volume = volume;
    emit volume_changed(volume);
}

void ScriptedEngine::set_muted(bool muted)
{
    if (muted == _muted)
        return;
    _muted = muted;
    emit muted_changed(muted);
}

void ScriptedEngine::_set_state(PlaybackState state)
{
    if (state == _state)
        return;
    _state = state;
    emit state_changed(state);
}

void ScriptedEngine::_set_position(qint64 ms)
{
    if (ms == _position)
        return;
    _position = ms;
    emit position_changed(ms);
}

void ScriptedEngine::set_voice_filters(const VoiceFilters &filters)
{
    if (filters == _voice)
        return;
    _voice = filters;
    emit voice_filters_changed();
}
