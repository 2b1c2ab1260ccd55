#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTest>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <vector>

// A null sink of the test's own, so that nothing else playing on the test sound server is
// heard, and the recording of its monitor.
class TestSink
{
public:
    static constexpr int RATE = 48000;

    // The process id keeps the names of tests running at once apart. pactl prints the new module's
    // index, kept for unloading; on failure or after 10 seconds _module stays empty and ok() is
    // false.
    TestSink() : _name(QStringLiteral("quillory_test_%1").arg(::getpid()))
    {
        QProcess load;
        load.start(QStringLiteral("pactl"),
                   {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                    QStringLiteral("sink_name=") + _name});
        if (load.waitForFinished(10000) && load.exitCode() == 0)
            _module = QString::fromLatin1(load.readAllStandardOutput()).trimmed();
    }
    ~TestSink()
    {
        stop();
        if (!_module.isEmpty())
            QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), _module});
    }
    TestSink(const TestSink &) = delete;
    TestSink &operator=(const TestSink &) = delete;

    bool ok() const { return !_module.isEmpty(); }
    QString name() const { return _name; }

    bool record()
    {
        _recorder.start(QStringLiteral("pacat"),
                        {QStringLiteral("--record"), QStringLiteral("--raw"),
                         QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(RATE),
                         QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20"),
                         QStringLiteral("--device=%1.monitor").arg(_name)});
        if (!_recorder.waitForStarted(5000))
            return false;
        // A null sink left idle renders (and hands its monitor) long blocks: the first one can
        // come a second or more after the connection, and may cover time from before it. The
        // recording counts from once that block is in, and without it.
        QElapsedTimer waited;
        waited.start();
        while (_recorder.bytesAvailable() == 0 && waited.elapsed() < 5000)
            _recorder.waitForReadyRead(100);
        if (_recorder.bytesAvailable() == 0)
            return false;
        _recorder.readAllStandardOutput();
        return true;
    }
    // Ends the recording; its samples.
    std::vector<std::int16_t> stop()
    {
        if (_recorder.state() == QProcess::NotRunning)
            return {};
        _recorder.terminate();
        _recorder.waitForFinished(5000);
        const QByteArray raw = _recorder.readAllStandardOutput();
        std::vector<std::int16_t> pcm(std::size_t(raw.size() / 2));
        if (!pcm.empty())
            std::memcpy(pcm.data(), raw.constData(), pcm.size() * 2);
        return pcm;
    }

    // Loudness and frequency (rising zero crossings) of successive windows of `ms`.
    struct Window
    {
        double rms = 0;
        double hz = 0;
    };
    static std::vector<Window> windows(const std::vector<std::int16_t> &pcm, int ms = 50)
    {
        // At 50 ms, n is 2400 samples; a shorter tail is dropped. 15 crossings read as 300 Hz, in
        // steps of 20 Hz.
        const std::size_t n = std::size_t(RATE) * std::size_t(ms) / 1000;
        std::vector<Window> out;
        for (std::size_t start = 0; start + n <= pcm.size(); start += n) {
            double sum = 0;
            int crossings = 0;
            for (std::size_t i = start; i < start + n; ++i) {
                const double v = pcm[i] / 32768.0;
                sum += v * v;
                if (i > start && pcm[i - 1] < 0 && pcm[i] >= 0)
                    ++crossings;
            }
            out.push_back({std::sqrt(sum / double(n)), crossings * 1000.0 / ms});
        }
        return out;
    }

private:
    QString _name;
    QString _module;
    QProcess _recorder;
};
