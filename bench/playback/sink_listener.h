#pragma once

// A null sink of a benchmark's own and the recording of its monitor as it arrives, for the
// playback benchmarks that time a command to what is heard. Each sample of the left channel is
// stamped with the time it was heard on the monotonic clock, which every process of the
// machine shares: a benchmark may time what another process it started plays.
#include "bench_cpu.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <numbers>
#include <unistd.h>
#include <vector>

// Milliseconds on the monotonic clock.
inline double monotonic_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A null sink loaded for the benchmark's run and unloaded after it.
class BenchSink
{
public:
    explicit BenchSink(const QString &stem)
        : _name(QStringLiteral("%1_%2").arg(stem).arg(::getpid()))
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
                    {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                     QStringLiteral("sink_name=") + _name});
        if (pactl.waitForFinished(10000) && pactl.exitCode() == 0)
            _module = QString::fromLatin1(pactl.readAllStandardOutput()).trimmed();
    }
    ~BenchSink()
    {
        if (_module.isEmpty())
            return;
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("unload-module"), _module});
        pactl.waitForFinished(10000);
    }
    BenchSink(const BenchSink &) = delete;
    BenchSink &operator=(const BenchSink &) = delete;

    bool ok() const { return !_module.isEmpty(); }
    QString name() const { return _name; }

private:
    QString _name;
    QString _module;
};

class SinkListener : public QObject
{
public:
    static constexpr int RATE = 48000;

    explicit SinkListener(const QString &sink)
    {
        connect(&_recorder, &QProcess::readyReadStandardOutput, this, [this] { _take(); });
        _recorder.start(QStringLiteral("pacat"),
                        {QStringLiteral("--record"), QStringLiteral("--raw"),
                         QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(RATE),
                         QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=10"),
                         QStringLiteral("--device=%1.monitor").arg(sink)});
        _recorder.waitForStarted(5000);
    }
    ~SinkListener() override
    {
        _recorder.kill();
        _recorder.waitForFinished(5000);
    }
    SinkListener(const SinkListener &) = delete;
    SinkListener &operator=(const SinkListener &) = delete;

    // The start of the first 5 ms of the left channel at or after `from_ms` that `heard`
    // accepts (it gets the window's samples, -1.0 to 1.0); -1 if none within `timeout_ms`.
    double when(double from_ms, const std::function<bool(const double *, int)> &heard,
                int timeout_ms)
    {
        constexpr int N = RATE / 200;
        const double until = monotonic_ms() + timeout_ms;
        std::size_t at = _scan_from(from_ms);
        while (monotonic_ms() < until) {
            for (; at + N <= _left.size(); at += N / 2) {
                if (heard(&_left[at], N))
                    return _times[at];
            }
            spin(2);
        }
        return -1;
    }

    // When a tone of `hz` begins to be heard (`wanted`) or stops being heard (`!wanted`).
    double tone_when(double from_ms, double hz, bool wanted, int timeout_ms)
    {
        return when(
            from_ms,
            [hz, wanted](const double *samples, int n) {
                const double w = 2 * std::numbers::pi * hz / RATE;
                double re = 0;
                double im = 0;
                for (int i = 0; i < n; ++i) {
                    re += samples[i] * std::cos(w * i);
                    im += samples[i] * std::sin(w * i);
                }
                return (2.0 * std::sqrt(re * re + im * im) / n > 0.05) == wanted;
            },
            timeout_ms);
    }

    // The first sample at or after `from_ms` that is not silence; -1 if none within
    // `timeout_ms`.
    double first_sound(double from_ms, int timeout_ms)
    {
        constexpr double SILENCE = 0.01;
        const double until = monotonic_ms() + timeout_ms;
        std::size_t at = _scan_from(from_ms);
        while (monotonic_ms() < until) {
            for (; at < _left.size(); ++at) {
                if (std::fabs(_left[at]) > SILENCE)
                    return _times[at];
            }
            spin(2);
        }
        return -1;
    }

private:
    std::size_t _scan_from(double from_ms) const
    {
        const auto it = std::lower_bound(_times.begin(), _times.end(), from_ms);
        return static_cast<std::size_t>(it - _times.begin());
    }

    void _take()
    {
        const double now = monotonic_ms();
        _pending += _recorder.readAllStandardOutput();
        const qsizetype frames = _pending.size() / 4;
        const auto *pcm = reinterpret_cast<const std::int16_t *>(_pending.constData());
        for (qsizetype f = 0; f < frames; ++f) {
            _left.push_back(pcm[2 * f] / 32768.0);
            _times.push_back(now - 1000.0 * static_cast<double>(frames - 1 - f) / RATE);
        }
        _pending.remove(0, frames * 4);
    }

    QProcess _recorder;
    QByteArray _pending;
    std::vector<double> _left;
    std::vector<double> _times;
};
