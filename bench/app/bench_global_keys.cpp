// A global key pressed while another program has the focus, and a remote command, to the
// player's playback state changing in the real window, as the desktop's MPRIS clients see it
// (PropertiesChanged of PlaybackStatus). References in the same run: a PlayPause sent over
// MPRIS by this process (the window's own reaction time), and gdbus sending the same
// ActivateAction that `quillory --play-pause` sends (a process start without the program).
// Needs an X server, a session bus and a sound server: run it through the test command's
// services, e.g. `tools/test.sh` having built it, or
//   bash -c 'source tools/services.sh; build/bench/app/bench_global_keys'
// Usage: bench_global_keys [presses]
#include "e2e_support.h"
#include "other_x_client.h"
#include "wav_fixture.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>
#undef Bool
#undef None

namespace {

using Clock = std::chrono::steady_clock;

// Counts the PlaybackStatus changes announced on the session bus and keeps the time at which the
// latest one was handled. Its slot runs only while this process handles events, so a measured wait
// has to go through spin_until: a blocking sleep would make the stamp late.
class StateWatch : public QObject
{
    Q_OBJECT

public:
    StateWatch()
    {
        // The slot is looked up by its text, so its name and parameter type must match the
        // declaration below, and the class needs the moc include at the end. Taking a QDBusMessage
        // hands over the whole signal, whatever its arguments.
        QDBusConnection::sessionBus().connect(QStringLiteral("org.mpris.MediaPlayer2.quillory"),
                                              QStringLiteral("/org/mpris/MediaPlayer2"),
                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("PropertiesChanged"), this,
                                              SLOT(_on_changed(QDBusMessage)));
    }
    int changes = 0;
    Clock::time_point last;

public Q_SLOTS:
    void _on_changed(const QDBusMessage &message)
    {
        // PropertiesChanged carries the interface name, then the map of changed values, hence
        // argument 1. Signals without PlaybackStatus, such as a change of metadata alone, must not
        // end a measurement.
        const QVariantMap changed =
            qdbus_cast<QVariantMap>(message.arguments().value(1).value<QDBusArgument>());
        if (!changed.contains(QStringLiteral("PlaybackStatus")))
            return;
        last = Clock::now();
        ++changes;
    }
};

// Polls without sleeping: processEvents returns at once when nothing is pending, so a change is
// noticed with little delay, at the price of a busy core. The condition is tested before the
// deadline, so one that already holds succeeds even with no time left. A condition that is never
// true makes a plain pause during which signals are still delivered.
bool spin_until(const std::function<bool()> &done, int timeout_ms = 5000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void report(const char *what, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("%-58s  no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    const auto at = [&v](double q) {
        // The index is q times n, rounded down and held to the last sample. With n = 100 the
        // median is v[50] and p99 is v[99], so up to 100 samples p99 equals the maximum.
        return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
    };
    std::printf("%-58s  median %6.2f ms  p99 %6.2f ms  max %6.2f ms  (n=%zu)\n", what, at(0.5),
                at(0.99), v.back(), v.size());
}

// Presses Ctrl+Alt+key through the X server's test extension, as a keyboard would.
void press_ctrl_alt(Display *dpy, KeySym keysym)
{
    // XTest takes keycodes, which depend on the keyboard map, so they are looked up from the
    // keysyms. The modifiers go down before the key and come up after it, otherwise the key would
    // arrive without them.
    const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L);
    const KeyCode alt = XKeysymToKeycode(dpy, XK_Alt_L);
    const KeyCode key = XKeysymToKeycode(dpy, keysym);
    XTestFakeKeyEvent(dpy, ctrl, 1, 0);
    XTestFakeKeyEvent(dpy, alt, 1, 0);
    XTestFakeKeyEvent(dpy, key, 1, 0);
    XTestFakeKeyEvent(dpy, key, 0, 0);
    XTestFakeKeyEvent(dpy, alt, 0, 0);
    XTestFakeKeyEvent(dpy, ctrl, 0, 0);
    // Xlib buffers requests and nothing here reads a reply after them, so without the flush the
    // key events could stay in this process while the clock runs.
    XFlush(dpy);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is no number counts as 0 and so gives the minimum of 10 presses.
    const int presses = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100;
    if (!E2eSession::unavailable_reason().isEmpty() ||
        !QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "needs an X server, xdotool and a session bus (tools/services.sh)\n");
        return 1;
    }
    E2eSession session;
    const QString folder = session.home() + QStringLiteral("/Dictées");
    QDir().mkpath(folder);
    {
        // 120 s at 16,000 samples a second make 1,920,000 samples, or 3,840,000 bytes of 16-bit
        // data. The tone has to outlast the playing time of all the toggles, since reaching its
        // end would change the state without a command.
        const int rate = 16000;
        QByteArray data;
        for (int i = 0; i < rate * 120; ++i) {
            const auto sample = qint16(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
            char le[2];
            qToLittleEndian(sample, le);
            data.append(le, 2);
        }
        QFile file(folder + QStringLiteral("/tone.wav"));
        if (!file.open(QIODevice::WriteOnly) || file.write(mono_wav_bytes(rate, data)) < 0)
            return 1;
    }
    // Written before the start so that the program finds them when it launches. The shortcut must
    // stay the combination that press_ctrl_alt sends with XK_p.
    session.write_settings(
        QJsonDocument(QJsonObject{
                          {"pedal", QJsonObject{{"enabled", false}}},
                          {"recent", QJsonArray{folder}},
                          {"global_shortcuts", QJsonObject{{"play-pause", "Ctrl+Alt+P"}}},
                      })
            .toJson());
    if (!session.start()) {
        std::fprintf(stderr, "the program did not start:\n%s\n", session.output().constData());
        return 1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), session.home());
    auto run = [&env](const QString &program, const QStringList &args) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, args);
        process.waitForFinished(10000);
        return process.exitCode();
    };
    const QString binary = QStringLiteral(QUILLORY_BINARY);
    // Done before StateWatch exists, so a state change caused by this command is not counted as a
    // sample.
    run(binary, {QStringLiteral("--next")});
    QThread::msleep(1500);

    OtherClient editor;
    editor.focus();
    StateWatch watch;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;

    // The count is read and the clock started before sending, so the cost of sending is included.
    // The latency ends at the signal's own stamp, not when the wait notices it. A timeout adds no
    // sample, which shows as a smaller n in the report.
    auto measure = [&](const std::function<void()> &send, std::vector<double> *latency) {
        const int before = watch.changes;
        const Clock::time_point t0 = Clock::now();
        send();
        if (spin_until([&] { return watch.changes > before; }))
            latency->push_back(ms_between(t0, watch.last));
        // Let the state settle before the next toggle.
        spin_until([] { return false; }, 120);
    };

    std::vector<double> key_ms, mpris_ms;
    for (int i = 0; i < presses; ++i) {
        measure([&] { press_ctrl_alt(dpy, XK_p); }, &key_ms);
        measure(
            [] {
                QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
                    QStringLiteral("org.mpris.MediaPlayer2.quillory"),
                    QStringLiteral("/org/mpris/MediaPlayer2"),
                    QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("PlayPause")));
            },
            &mpris_ms);
    }
    // Asked right after the key presses, before the command runs start other processes.
    const bool focus_kept = editor.has_focus();

    std::vector<double> remote_state, remote_exit, gdbus_state, gdbus_exit;
    // A third of the presses, but at least 10: 100 presses give 33 starts of each command.
    const int starts = std::max(10, presses / 3);
    for (int i = 0; i < starts; ++i) {
        for (const bool ours : {true, false}) {
            QProcess process;
            process.setProcessEnvironment(env);
            const int before = watch.changes;
            const Clock::time_point t0 = Clock::now();
            if (ours)
                process.start(binary, {QStringLiteral("--play-pause")});
            else
                process.start(
                    QStringLiteral("gdbus"),
                    {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                     QStringLiteral("io.github.talvenne.Quillory"), QStringLiteral("--object-path"),
                     QStringLiteral("/io/github/talvenne/Quillory"), QStringLiteral("--method"),
                     QStringLiteral("org.freedesktop.Application.ActivateAction"),
                     QStringLiteral("play-pause"), QStringLiteral("[]"), QStringLiteral("{}")});
            // The zero time stands for "not ended yet", so the end is stamped once, at the first
            // poll that finds the process gone.
            Clock::time_point ended{};
            spin_until([&] {
                if (ended == Clock::time_point{} && process.state() == QProcess::NotRunning)
                    ended = Clock::now();
                // Either event may come first, so both are awaited; a run that lacks one adds to
                // neither list, which keeps the two lists of a command equally long.
                return ended != Clock::time_point{} && watch.changes > before;
            });
            if (ended != Clock::time_point{} && watch.changes > before) {
                (ours ? remote_exit : gdbus_exit).push_back(ms_between(t0, ended));
                (ours ? remote_state : gdbus_state).push_back(ms_between(t0, watch.last));
            }
            // Returns at once for a finished process; one that timed out gets 5 s more before its
            // QProcess is destroyed, which would kill it.
            process.waitForFinished(5000);
            spin_until([] { return false; }, 120);
        }
    }
    XCloseDisplay(dpy);
    session.close_window();

    std::printf(
        "Global key and remote command to the playback state (PlaybackStatus over MPRIS)\n");
    report("global key Ctrl+Alt+P, focus in another window", key_ms);
    report("  reference: PlayPause over MPRIS", mpris_ms);
    report("quillory --play-pause: state changed", remote_state);
    report("quillory --play-pause: command ended", remote_exit);
    report("  reference: gdbus ActivateAction: state changed", gdbus_state);
    report("  reference: gdbus ActivateAction: command ended", gdbus_exit);
    // A "NO" means the key figures cannot be read as presses made with the focus elsewhere.
    std::printf("focus stayed in the other window: %s\n", focus_kept ? "yes" : "NO");
    return 0;
}

#include "bench_global_keys.moc"
