// Time from process start to the main window being mapped, and to its last repaint (what the
// user waits for: the window drawn, not just there), under the X server of $DISPLAY, side by
// side with a bare Qt 6 QMainWindow that this benchmark builds itself (it runs itself with
// --bare-window). Rows: later starts with a warm HOME (the emoji images kept by an earlier
// start in its cache), the same HOME with the emoji images removed before each start, first
// starts with a fresh HOME each, and the bare window. Usage: bench_startup [runs]
#include "e2e_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <vector>

namespace {

// Drawing after the last damage this long ago counts as a later, separate change.
constexpr int QUIET_MS = 600;

struct StartTimes
{
    double mapped = -1;  // launch to the main window mapped
    double painted = -1; // launch to the last drawing into the screen before a quiet spell
};

// One start: milliseconds from launch to the window mapped and to its last repaint, negative
// on failure.
StartTimes time_one_start(const QString &program, const QStringList &args, const QString &home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    // The windows are looked for only when the X server reports a change under the root:
    // looking every millisecond would keep the server, which the starting program needs,
    // busy with the benchmark's own requests.
    StartTimes times;
    Display *dpy = XOpenDisplay(nullptr);
    int damage_event = 0, damage_error = 0;
    if (!dpy)
        return times;
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
        XCloseDisplay(dpy);
        return times;
    }
    // Damage on the root reports every drawing that reaches the screen, in any window.
    const Window root = DefaultRootWindow(dpy);
    const Damage damage = XDamageCreate(dpy, root, XDamageReportNonEmpty);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);
    QElapsedTimer t;
    double last_damage = -1;
    const auto take_events = [&] {
        XEvent event;
        while (XPending(dpy) > 0) {
            XNextEvent(dpy, &event);
            if (event.type == damage_event + XDamageNotify) {
                last_damage = double(t.nsecsElapsed()) / 1e6;
                XDamageSubtract(dpy, damage, None, None);
            }
        }
    };
    const auto wait_for_change = [&](int timeout_ms) {
        if (XPending(dpy) == 0) {
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            ::poll(&fd, 1, timeout_ms);
        }
        take_events();
    };
    const auto finish = [&] {
        XDamageDestroy(dpy, damage);
        XCloseDisplay(dpy);
    };
    t.start();
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        finish();
        return times;
    }
    const unsigned long w = wait_for_main_window(p, 20000, [&] { wait_for_change(5); });
    times.mapped = double(t.nsecsElapsed()) / 1e6;
    if (w) {
        // The first paint follows the map; it is over once the screen stays still.
        last_damage = -1;
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < QUIET_MS && t.elapsed() < 20000) {
            const double before = last_damage;
            wait_for_change(20);
            XSync(dpy, False);
            take_events();
            if (last_damage != before)
                quiet.restart();
        }
        times.painted = last_damage;
    }
    finish();
    if (!w) {
        p.kill();
        p.waitForFinished(5000);
        times.mapped = -1;
        return times;
    }
    send_close(w);
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return times;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int bare_window(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("bare"));
    w.resize(1280, 800);
    w.show();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0)
        return bare_window(argc, argv);

    QCoreApplication app(argc, argv);
    Display *dpy = qEnvironmentVariableIsEmpty("DISPLAY") ? nullptr : XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "skipped: no X server ($DISPLAY); run under Xvfb\n");
        return 0;
    }
    XCloseDisplay(dpy);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const QString quillory = QStringLiteral(QUILLORY_BINARY);
    const QString self = QCoreApplication::applicationFilePath();

    std::vector<double> warm, fresh, bare, warm_paint, fresh_paint, bare_paint, unkept_paint;
    QTemporaryDir warm_home;
    bool ok = time_one_start(quillory, {}, warm_home.path()).painted >= 0; // makes HOME warm
    // Where the program keeps its emoji images, with XDG_CACHE_HOME unset as in every start.
    const QString emoji_cache = warm_home.path() + QStringLiteral("/.cache/Quillory/emoji-glyphs");
    if (ok && !QFileInfo::exists(emoji_cache)) {
        std::fprintf(stderr, "the first start kept no emoji images in %s\n",
                     qPrintable(emoji_cache));
        return 1;
    }
    QByteArray kept;
    {
        QFile file(emoji_cache);
        if (file.open(QIODevice::ReadOnly))
            kept = file.readAll();
    }
    // Puts the images back as the first start left them (a later start may write them again).
    const auto keep_images = [&](bool present) {
        QFile::remove(emoji_cache);
        QFile file(emoji_cache);
        if (present && file.open(QIODevice::WriteOnly))
            file.write(kept);
    };
    // Interleaved, so a slow spell of the machine weighs on every row alike.
    for (int i = 0; ok && i < runs; ++i) {
        const StartTimes b =
            time_one_start(self, {QStringLiteral("--bare-window")}, warm_home.path());
        keep_images(true);
        const StartTimes w = time_one_start(quillory, {}, warm_home.path());
        keep_images(false);
        const StartTimes u = time_one_start(quillory, {}, warm_home.path());
        QTemporaryDir fresh_home;
        const StartTimes f = time_one_start(quillory, {}, fresh_home.path());
        ok = b.painted >= 0 && w.painted >= 0 && u.painted >= 0 && f.painted >= 0;
        unkept_paint.push_back(u.painted);
        bare.push_back(b.mapped);
        warm.push_back(w.mapped);
        fresh.push_back(f.mapped);
        bare_paint.push_back(b.painted);
        warm_paint.push_back(w.painted);
        fresh_paint.push_back(f.painted);
    }
    if (!ok) {
        std::fprintf(stderr, "a start failed (or the X server has no Damage extension)\n");
        return 1;
    }
    const double b = median(bare), bp = median(bare_paint);
    std::printf(
        "start-up, median of %d runs                           Quillory   bare QMainWindow\n",
        runs);
    std::printf("  warm HOME (emoji images kept), painted (goal 3x)  %7.1f ms  %7.1f ms  %.2fx\n",
                median(warm_paint), bp, median(warm_paint) / bp);
    std::printf("  fresh HOME, to the window painted (goal 3x)        %7.1f ms  %7.1f ms  %.2fx\n",
                median(fresh_paint), bp, median(fresh_paint) / bp);
    std::printf("  warm HOME without the emoji images, painted        %7.1f ms  %7.1f ms  %.2fx\n",
                median(unkept_paint), bp, median(unkept_paint) / bp);
    std::printf("  warm HOME, to the window mapped                    %7.1f ms  %7.1f ms  %.2fx\n",
                median(warm), b, median(warm) / b);
    std::printf("  fresh HOME, to the window mapped                   %7.1f ms  %7.1f ms  %.2fx\n",
                median(fresh), b, median(fresh) / b);
    return 0;
}
