// The first pick of a run, as the user hears it: a process with the main window open on a
// folder, nothing played yet, picks a row with "general.auto_play" on; timed is the pick to
// the first sound at the monitor of a null sink of the benchmark's own. Beside it, in the same
// run and interleaved, the reference: the same pick in a process whose engine had libmpv set up
// when the window was made, as it had once a second after the start before. Also the CPU time
// and resident memory of each process one second after its start, read from /proc, and whether
// libmpv or FFmpeg is mapped in it by then, and the event loop's longest wait over the pick's
// first half second. A WAV (libsndfile's waveform) and an MP3 (FFmpeg's) are picked in turn.
// Each pick runs in a fresh process: libmpv is loaded once a process. They run with a
// temporary HOME, so no settings of the user are read or written.
// Needs a sound server (PULSE_SERVER) and an X server.
//
//   bench_first_pick [runs]    (default 7 of each kind)

#include "bench_cpu.h"
#include "dictation_table.h"
#include "main_window.h"
#include "mpv_engine.h"
#include "palette.h"
#include "player_panel.h"
#include "sink_listener.h"
#include "stylesheet.h"
#include "wav_fixture.h"
#include "waveform_library.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

const char *const CHILD_VARIABLE = "QUILLORY_FIRST_PICK_CHILD";
constexpr int MEASURE_AT_MS = 1000;
constexpr double STALL_SPAN_MS = 500;

// --- the process that picks: the program's window, driven by lines on its standard input.

int run_child(int argc, char *argv[], bool set_up_at_start)
{
    // As the program starts.
    init_waveform_library();
    set_theme(QStringLiteral("light"));
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    app.setStyleSheet(STYLESHEET);
    MainWindow window;
    QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (set_up_at_start) {
        // Timed alone too: what a first pick waits for at least.
        const double from = monotonic_ms();
        if (auto *engine = qobject_cast<MpvEngine *>(window.player->engine()))
            engine->available();
        std::printf("setup %.3f\n", monotonic_ms() - from);
        std::fflush(stdout);
    }
    window.show();
    // The event loop's longest wait over the pick's first STALL_SPAN_MS, told once they are
    // over.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    double last_tick = 0;
    double worst = 0;
    double watched_from = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = monotonic_ms();
        worst = std::max(worst, now - last_tick);
        last_tick = now;
        if (now - watched_from < STALL_SPAN_MS)
            return;
        ticker.stop();
        std::printf("stall %.3f\n", worst);
        std::fflush(stdout);
    });
    auto watch_the_window = [&] {
        watched_from = last_tick = monotonic_ms();
        worst = 0;
        ticker.start();
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            window.close();
            return;
        }
        pending.append(buffer, got);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            const QByteArray line = pending.left(end);
            if (line.startsWith("pick ")) {
                const QString name = QString::fromUtf8(line.mid(5));
                int row = -1;
                for (int r = 0; r < window.table->rowCount(); ++r) {
                    const DictationFilePtr record = window.table->record_at(r);
                    if (record && record->filename() == name)
                        row = r;
                }
                std::printf("picked %.3f\n", monotonic_ms());
                std::fflush(stdout);
                watch_the_window();
                if (row >= 0)
                    window.table->selectRow(row);
            } else if (line == "save") {
                window._save_db();
                std::printf("saved\n");
                std::fflush(stdout);
            } else if (line == "quit") {
                window.close();
            }
        }
    });
    return QApplication::exec();
}

// --- the benchmark itself.

struct Looked
{
    double cpu_ms = -1;
    double rss_mb = -1;
    bool mpv_mapped = false;
    bool ffmpeg_mapped = false;
};

Looked look_at(qint64 pid)
{
    Looked looked;
    looked.cpu_ms = cpu_seconds_of(pid) * 1000.0;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                looked.rss_mb = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (maps.open(QIODevice::ReadOnly)) {
        const QByteArray text = maps.readAll();
        looked.mpv_mapped = text.contains("/libmpv.so");
        looked.ffmpeg_mapped = text.contains("/libavcodec.so") || text.contains("/libavformat.so");
    }
    return looked;
}

class Child
{
public:
    Child(const QProcessEnvironment &env, bool set_up_at_start)
    {
        QProcessEnvironment mine = env;
        mine.insert(QString::fromLatin1(CHILD_VARIABLE),
                    set_up_at_start ? QStringLiteral("ready") : QStringLiteral("lazy"));
        _process.setProcessEnvironment(mine);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QCoreApplication::applicationFilePath(), QStringList());
        _started.start();
        _process.waitForStarted(5000);
    }
    ~Child()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.write("quit\n");
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    qint64 pid() const { return _process.processId(); }
    qint64 since_start_ms() const { return _started.elapsed(); }
    // Sends a line and waits for the answer starting with `answer`; its rest.
    QByteArray ask(const QByteArray &line, const QByteArray &answer)
    {
        _process.write(line + '\n');
        return answer_to(answer);
    }
    QByteArray answer_to(const QByteArray &answer)
    {
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 10000) {
            while (_process.canReadLine()) {
                const QByteArray got = _process.readLine().trimmed();
                if (got.startsWith(answer))
                    return got.mid(answer.size()).trimmed();
            }
            _process.waitForReadyRead(50);
        }
        return {};
    }

private:
    QProcess _process;
    QElapsedTimer _started;
};

struct Run
{
    Looked at_one_second;
    double pick_ms = -1;
    double stall_ms = -1;
    double setup_ms = -1;
};

Run one_run(const QProcessEnvironment &env, const QString &home, bool set_up_at_start,
            const QString &name, SinkListener &listener)
{
    // Nothing remembered from the run before: no resume position, no recovery journal.
    QDir(home + QStringLiteral("/.local/state")).removeRecursively();
    Run run;
    Child child(env, set_up_at_start);
    while (child.since_start_ms() < MEASURE_AT_MS)
        spin(static_cast<int>(std::max<qint64>(1, MEASURE_AT_MS - child.since_start_ms())));
    run.at_one_second = look_at(child.pid());
    bool ok = false;
    if (set_up_at_start) {
        run.setup_ms = child.answer_to("setup").toDouble(&ok);
        if (!ok)
            run.setup_ms = -1;
    }
    const QByteArray picked = child.ask("pick " + name.toUtf8(), "picked");
    const double at = picked.toDouble(&ok);
    if (!ok)
        return run;
    const double heard = listener.first_sound(at, 5000);
    if (heard >= 0)
        run.pick_ms = heard - at;
    run.stall_ms = child.answer_to("stall").toDouble(&ok);
    if (!ok)
        run.stall_ms = -1;
    // Heard a little longer, then closed, so the next run starts in silence.
    spin(300);
    return run;
}

double median(std::vector<double> values)
{
    values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double at_most(const std::vector<double> &values)
{
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

bool make_mp3(const QString &wav, const QString &mp3)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                  QStringLiteral("-y"), QStringLiteral("-i"), wav, QStringLiteral("-c:a"),
                  QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("64k"),
                  mp3});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray child = qgetenv(CHILD_VARIABLE);
    if (!child.isEmpty())
        return run_child(argc, argv, child == "ready");

    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "skipped: needs PULSE_SERVER and DISPLAY (source tools/services.sh "
                             "first)\n");
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    QTemporaryDir work;
    const QString home = work.filePath(QStringLiteral("home"));
    const QString folder = work.filePath(QStringLiteral("Dictées"));
    QDir().mkpath(folder);
    QDir().mkpath(home + QStringLiteral("/.config/Quillory"));
    const QString wav = folder + QStringLiteral("/dictee.wav");
    const QString mp3 = folder + QStringLiteral("/dictee.mp3");
    // Sound from the first sample on, so the first sound heard is the file's start.
    if (!write_wav(wav, 20.0) || !make_mp3(wav, mp3)) {
        std::fprintf(stderr, "could not write the files to pick\n");
        return 1;
    }
    QFile settings(home + QStringLiteral("/.config/Quillory/settings.json"));
    if (!settings.open(QIODevice::WriteOnly) ||
        !settings.write(QStringLiteral("{\"general\": {\"auto_play\": true}, \"pedal\": "
                                       "{\"enabled\": false}, \"recent\": [\"%1\"]}\n")
                            .arg(folder)
                            .toUtf8()))
        return 1;
    settings.close();

    const BenchSink sink(QStringLiteral("quillory_bench_pick"));
    if (!sink.ok()) {
        std::fprintf(stderr, "could not make a null sink\n");
        return 1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("PULSE_SINK"), sink.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_STATE_HOME"));
    SinkListener listener(sink.name());
    spin(300);
    {
        // The lengths found once and kept in the folder's list, as a user's folder has them:
        // the runs then open it without probing anything.
        Child prepare(env, false);
        spin(2000);
        prepare.ask("save", "saved");
    }

    std::printf("first pick to the first sound heard, %d runs of each kind, interleaved; the "
                "process at %d ms after its start, with nothing played:\n",
                runs, MEASURE_AT_MS);
    for (const QString &name : {QStringLiteral("dictee.wav"), QStringLiteral("dictee.mp3")}) {
        std::vector<double> pick[2];
        std::vector<double> stall[2];
        std::vector<double> setup;
        std::vector<double> cpu[2];
        std::vector<double> rss[2];
        int mpv[2] = {0, 0};
        int ffmpeg[2] = {0, 0};
        for (int i = 0; i < runs; ++i) {
            for (int k = 0; k < 2; ++k) {
                // Which kind goes first alternates, so neither always follows the other.
                const bool ready = (i + k) % 2 == 1;
                const Run run = one_run(env, home, ready, name, listener);
                pick[ready].push_back(run.pick_ms);
                stall[ready].push_back(run.stall_ms);
                if (ready)
                    setup.push_back(run.setup_ms);
                cpu[ready].push_back(run.at_one_second.cpu_ms);
                rss[ready].push_back(run.at_one_second.rss_mb);
                mpv[ready] += run.at_one_second.mpv_mapped;
                ffmpeg[ready] += run.at_one_second.ffmpeg_mapped;
            }
        }
        std::printf("  %s:\n", qPrintable(name));
        const char *labels[2] = {"libmpv set up at the pick",
                                 "reference, libmpv set up at the start"};
        for (const int k : {0, 1}) {
            std::printf("    %s:\n      pick to sound median %.1f ms (max %.1f); the window's "
                        "longest wait over the pick's first %.0f ms: median %.1f ms (max %.1f)\n"
                        "      at 1 s: CPU %.0f ms, RSS %.1f MB, libmpv mapped in %d of %d runs, "
                        "FFmpeg in %d\n",
                        labels[k], median(pick[k]), at_most(pick[k]), STALL_SPAN_MS,
                        median(stall[k]), at_most(stall[k]), median(cpu[k]), median(rss[k]), mpv[k],
                        runs, ffmpeg[k]);
        }
        std::printf("    libmpv's set-up alone (loaded and started, on the window's thread, in "
                    "the reference): median %.1f ms (max %.1f)\n",
                    median(setup), at_most(setup));
    }
    return 0;
}
