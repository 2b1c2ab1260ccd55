// The voice filters of the player (noise reduction, steady level, channel):
//  - CPU while a 1-hour stereo WAV plays at 1x with all three on, beside plain playback of
//    the same file and the mpv command with the same filters (and without), in one run;
//  - a switch to the change heard: the time from choosing "right only" (or back to both)
//    while playing to the first sound of the right side's tone on the left speaker, read at
//    the monitor of a null sink of the benchmark's own as the recorder hands its samples over.
// Needs a sound server (PULSE_SERVER) and a display for the panel.
//
//   bench_voice_filters [work-dir]    (default: a temporary directory, removed afterwards)

#include "audio_fixtures.h"
#include "bench_cpu.h"
#include "player_panel.h"
#include "sink_listener.h"
#include "waveform_library.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int CPU_WARMUP_MS = 2000;
constexpr int RECORD_RATE = 48000;

VoiceFilters all_three()
{
    VoiceFilters filters;
    filters.noise_reduction = true;
    filters.steady_level = true;
    filters.channel = VoiceChannel::Left;
    return filters;
}

double panel_cpu_percent(PlayerPanel &panel, const QString &file, const VoiceFilters &filters)
{
    panel.set_voice_filters(filters);
    panel.load_file(file);
    panel.play();
    spin(CPU_WARMUP_MS);
    const double before = cpu_seconds_self();
    QElapsedTimer clock;
    clock.start();
    spin(cpu_measure_ms());
    const double used = cpu_seconds_self() - before;
    const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
    panel.stop_playback();
    return 100.0 * used / wall;
}

double mpv_cpu_percent(const QString &file, const QByteArray &filters)
{
    QProcess mpv;
    QStringList args = {QStringLiteral("--no-config"), QStringLiteral("--no-video"),
                        QStringLiteral("--really-quiet")};
    if (!filters.isEmpty())
        args << QStringLiteral("--af=") + QString::fromLatin1(filters);
    mpv.start(QStringLiteral("mpv"), args << file);
    if (!mpv.waitForStarted(5000))
        return -1;
    spin(CPU_WARMUP_MS);
    const double before = cpu_seconds_of(mpv.processId());
    QElapsedTimer clock;
    clock.start();
    spin(cpu_measure_ms());
    const double used = cpu_seconds_of(mpv.processId()) - before;
    const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
    mpv.kill();
    mpv.waitForFinished(5000);
    return 100.0 * used / wall;
}

void bench_switch(PlayerPanel &panel, const QString &sides, const QString &sink,
                  const VoiceFilters &base, const char *label)
{
    SinkListener listener(sink);
    panel.set_voice_filters(base);
    panel.load_file(sides);
    QElapsedTimer clock;
    clock.start();
    while (panel.duration_ms() == 0 && clock.elapsed() < 5000)
        spin(5);
    panel.play();
    // Well into playback, past the start of the engine.
    spin(3000);
    std::vector<double> ms;
    const PlayerPanel::VoiceActions &actions = panel.voice_actions();
    for (int i = 0; i < 20; ++i) {
        const bool to_right = i % 2 == 0;
        const double asked = monotonic_ms();
        actions.channels[static_cast<int>(to_right ? VoiceChannel::Right : base.channel)]
            ->trigger();
        // The right side's tone, 660 Hz, on the left speaker.
        const double heard = listener.tone_when(asked, 660.0, to_right, 2000);
        if (heard >= 0)
            ms.push_back(heard - asked);
        spin(400);
    }
    panel.stop_playback();
    if (ms.empty()) {
        std::printf("  %s: no change heard\n", label);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %s: median %.1f ms, max %.1f ms (%zu switches)\n", label, ms[ms.size() / 2],
                ms.back(), ms.size());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "skipped: no PULSE_SERVER (start a sound server first)\n");
        return 0;
    }
    init_waveform_library();
    QTemporaryDir temp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const QString hour = dir + QStringLiteral("/hour_stereo.wav");
    if (!QFile::exists(hour)) {
        std::printf("generating a 1-hour 22.05 kHz stereo WAV ...\n");
        QProcess sox;
        sox.start(QStringLiteral("sox"),
                  {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                   QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                   QStringLiteral("16"), hour, QStringLiteral("synth"), QStringLiteral("3600"),
                   QStringLiteral("sine"), QStringLiteral("300-3000"), QStringLiteral("pinknoise"),
                   QStringLiteral("vol"), QStringLiteral("0.2")});
        if (!sox.waitForFinished(600000) || sox.exitCode() != 0) {
            std::fprintf(stderr, "sox failed\n");
            return 1;
        }
    }
    const QString sides = dir + QStringLiteral("/sides.wav");
    write_wav16(sides, 2, RECORD_RATE, RECORD_RATE * 60, [](std::int64_t f, int channel) {
        const double t = static_cast<double>(f) / RECORD_RATE;
        return 0.25 * std::sin(2 * std::numbers::pi * (channel == 0 ? 440.0 : 660.0) * t);
    });

    PlayerPanel panel;
    panel.resize(1000, 180);
    panel.show();

    {
        // A sink of the benchmark's own for the switches, so nothing else is heard in it.
        const BenchSink own(QStringLiteral("quillory_bench_voice"));
        const QString sink = own.name();
        qputenv("PULSE_SINK", sink.toLatin1());
        // Each engine sets libmpv up at its first file: this one plays into the new sink.
        PlayerPanel listened;
        std::printf("switch to the change heard (recorder's 10 ms latency included):\n");
        bench_switch(listened, sides, sink, VoiceFilters{}, "channel, no other filter");
        VoiceFilters others = all_three();
        others.channel = VoiceChannel::Both;
        bench_switch(listened, sides, sink, others, "channel, noise reduction and level on");
        qunsetenv("PULSE_SINK");
    }

    std::printf("\nCPU over %d s of playback of %s at 1x (after %d s), same run:\n",
                cpu_measure_ms() / 1000, qPrintable(hour), CPU_WARMUP_MS / 1000);
    const QByteArray chain = voice_filter_chain(all_three(), 2);
    const double plain = panel_cpu_percent(panel, hour, VoiceFilters{});
    const double filtered = panel_cpu_percent(panel, hour, all_three());
    const double mpv_plain = mpv_cpu_percent(hour, QByteArray());
    const double mpv_filtered = mpv_cpu_percent(hour, chain);
    std::printf("  panel, no filters: %.2f %%; mpv command, no filters: %.2f %%\n", plain,
                mpv_plain);
    std::printf("  panel, all three on: %.2f %% (%.2fx plain playback, %.2fx the mpv command "
                "with the same filters); mpv command with them: %.2f %%\n",
                filtered, plain > 0 ? filtered / plain : 0.0,
                mpv_filtered > 0 ? filtered / mpv_filtered : 0.0, mpv_filtered);
    std::printf("  filters: %s\n", chain.constData());
    return 0;
}
