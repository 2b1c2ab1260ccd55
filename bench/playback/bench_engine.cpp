// The libmpv engine behind the player panel:
//  - speed change: time from choosing a speed in the combo box to the engine's acknowledged
//    rate, while playing and while stopped;
//  - CPU while a 1-hour WAV plays at 0.5x and 1x, beside the mpv command playing the same
//    file in the same run.
// Needs a sound server (PULSE_SERVER) and a display for the panel.
//
//   bench_engine [work-dir]    (default: a temporary directory, removed afterwards)

#include "bench_cpu.h"
#include "player_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The panel and the mpv command both play this long before their first CPU reading, so the work of
// starting up stays out of the percentages.
constexpr int CPU_WARMUP_MS = 2000;

// Switches the combo box back and forth 40 times while playing, then 40 times while stopped, and
// times each switch until the engine reports the new rate. It has to run on the GUI thread,
// because the waits process the panel's events themselves.
void bench_speed_change(PlayerPanel &panel, const QString &file)
{
    auto *box = panel.findChild<QComboBox *>(QStringLiteral("speed_box"));
    panel.load_file(file);
    QElapsedTimer wait;
    wait.start();
    // The duration stays 0 until the file is known to the panel. spin() keeps events running
    // meanwhile, and the wait gives up after 5 s.
    while (panel.duration_ms() == 0 && wait.elapsed() < 5000)
        spin(5);
    for (const bool playing : {true, false}) {
        if (playing)
            panel.play();
        else
            panel.stop_playback();
        spin(300);
        std::vector<double> ms;
        for (int i = 0; i < 40; ++i) {
            // Alternating between entries 0 and 5 makes each step after the first a real change: a
            // combo box signals nothing when it is set to the index it already has. The playing
            // pass ends on 5 (i = 39), so the stopped pass also starts with a change.
            const int index = i % 2 == 0 ? 0 : 5;
            const double want = PlayerPanel::speeds()[index].rate;
            QElapsedTimer clock;
            clock.start();
            box->setCurrentIndex(index);
            // processEvents returns once nothing is pending, so this polls far more finely than
            // spin() could. The rates are compared exactly, so the engine has to report the very
            // double held in speeds(). An unacknowledged change ends after 2 s and enters the list
            // as about 2000 ms.
            while (panel.engine()->rate() != want && clock.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            // Outside the timed span: lets the events of this change run out before the next one
            // is timed.
            spin(20);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("speed change to acknowledged rate, %s: median %.2f ms, max %.2f ms "
                    "(%zu changes)\n",
                    playing ? "playing" : "stopped", ms[ms.size() / 2], ms.back(), ms.size());
    }
    panel.stop_playback();
    box->setCurrentIndex(2);
}

// Share of one core used by this whole process, all its threads included, while the panel plays:
// 0.25 s of CPU over 10 s of wall time gives 2.5 %.
double panel_cpu_percent(PlayerPanel &panel, const QString &file, int index)
{
    auto *box = panel.findChild<QComboBox *>(QStringLiteral("speed_box"));
    box->setCurrentIndex(index);
    panel.load_file(file);
    panel.play();
    spin(CPU_WARMUP_MS);
    const double before = cpu_seconds_self();
    QElapsedTimer clock;
    clock.start();
    spin(cpu_measure_ms());
    const double used = cpu_seconds_self() - before;
    // The wall time is measured rather than taken from cpu_measure_ms(), since the event loop may
    // return a little late.
    const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
    panel.stop_playback();
    return 100.0 * used / wall;
}

// The same measurement for a separate mpv process, read from /proc by its pid. Returns -1 if mpv
// does not start, which main turns into a ratio of 0.
double mpv_cpu_percent(const QString &file, double rate)
{
    QProcess mpv;
    mpv.start(QStringLiteral("mpv"),
              {QStringLiteral("--no-config"), QStringLiteral("--no-video"),
               QStringLiteral("--really-quiet"), QStringLiteral("--speed=%1").arg(rate), file});
    if (!mpv.waitForStarted(5000))
        return -1;
    spin(CPU_WARMUP_MS);
    const double before = cpu_seconds_of(mpv.processId());
    QElapsedTimer clock;
    clock.start();
    spin(cpu_measure_ms());
    const double used = cpu_seconds_of(mpv.processId()) - before;
    const double wall = static_cast<double>(clock.elapsed()) / 1000.0;
    // The file lasts an hour, so mpv would play on long after the window. Waiting for its end
    // keeps it from running into the next measurement.
    mpv.kill();
    mpv.waitForFinished(5000);
    return 100.0 * used / wall;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "skipped: no PULSE_SERVER (start a sound server first)\n");
        // Exits with 0, so a machine without a sound server counts as skipped, not failed.
        return 0;
    }
    // Declared before the panel and so destroyed after it: the directory is removed only once the
    // panel that played from it is gone.
    QTemporaryDir temp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const QString hour = dir + QStringLiteral("/hour.wav");
    // With a work directory given, the file from an earlier run is used again.
    if (!QFile::exists(hour)) {
        std::printf("generating a 1-hour 44.1 kHz mono WAV ...\n");
        QProcess sox;
        sox.start(QStringLiteral("sox"),
                  {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                   QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                   QStringLiteral("16"), hour, QStringLiteral("synth"), QStringLiteral("3600"),
                   QStringLiteral("sine"), QStringLiteral("300-3000"), QStringLiteral("vol"),
                   QStringLiteral("0.3")});
        if (!sox.waitForFinished(300000) || sox.exitCode() != 0) {
            std::fprintf(stderr, "sox failed\n");
            return 1;
        }
    }

    PlayerPanel panel;
    panel.resize(1000, 180);
    panel.show();
    bench_speed_change(panel, hour);

    std::printf("\nCPU over %d s of playback of %s (after %d s), same run:\n",
                cpu_measure_ms() / 1000, qPrintable(hour), CPU_WARMUP_MS / 1000);
    // The index picks the speed in the panel's combo box and, through the same table, the rate
    // handed to mpv, so both play equally fast.
    for (const int index : {0, 2}) {
        const double rate = PlayerPanel::speeds()[index].rate;
        // The previous round left the panel hidden.
        panel.show();
        const double shown = panel_cpu_percent(panel, hour, index);
        panel.hide();
        const double hidden = panel_cpu_percent(panel, hour, index);
        const double theirs = mpv_cpu_percent(hour, rate);
        std::printf("  %.1fx: panel shown %.2f %% (ratio %.2f), panel hidden %.2f %% (ratio "
                    "%.2f), mpv command %.2f %%\n",
                    rate, shown, theirs > 0 ? shown / theirs : 0.0, hidden,
                    theirs > 0 ? hidden / theirs : 0.0, theirs);
    }
    return 0;
}
