// Time from process start to the main window being mapped, under the X server of $DISPLAY,
// side by side with a bare Qt 6 QMainWindow that this benchmark builds itself (it runs itself
// with --bare-window). Three rows: later starts with a warm HOME, first starts with a fresh
// HOME each, and the bare window. Usage: bench_startup [runs]
#include "e2e_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <X11/Xlib.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <vector>

namespace {

// One start: milliseconds from launch to the window mapped, or a negative value on failure.
double time_one_start(const QString &program, const QStringList &args, const QString &home)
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
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return -1;
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
    const auto wait_for_change = [dpy] {
        if (XPending(dpy) == 0) {
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            ::poll(&fd, 1, 5);
        }
        XEvent event;
        while (XPending(dpy) > 0)
            XNextEvent(dpy, &event);
    };
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        XCloseDisplay(dpy);
        return -1;
    }
    const unsigned long w = wait_for_main_window(p, 20000, wait_for_change);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    XCloseDisplay(dpy);
    if (!w) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    send_close(w);
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return ms;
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
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QString quillory = QStringLiteral(QUILLORY_BINARY);
    const QString self = QCoreApplication::applicationFilePath();

    std::vector<double> warm, fresh, bare;
    QTemporaryDir warm_home;
    bool ok = time_one_start(quillory, {}, warm_home.path()) >= 0; // makes the HOME warm
    // Interleaved, so a slow spell of the machine weighs on every row alike.
    for (int i = 0; ok && i < runs; ++i) {
        const double b = time_one_start(self, {QStringLiteral("--bare-window")}, warm_home.path());
        const double w = time_one_start(quillory, {}, warm_home.path());
        QTemporaryDir fresh_home;
        const double f = time_one_start(quillory, {}, fresh_home.path());
        ok = b >= 0 && w >= 0 && f >= 0;
        bare.push_back(b);
        warm.push_back(w);
        fresh.push_back(f);
    }
    if (!ok) {
        std::fprintf(stderr, "a start failed\n");
        return 1;
    }
    const double b = median(bare);
    std::printf("start-up to window mapped, median of %d runs          Quillory   reference\n",
                runs);
    std::printf("  warm HOME (bare QMainWindow: goal 2x)              %7.1f ms  %7.1f ms  "
                "%.2fx\n",
                median(warm), b, median(warm) / b);
    std::printf("  fresh HOME (bare QMainWindow: goal 3x)             %7.1f ms  %7.1f ms  "
                "%.2fx\n",
                median(fresh), b, median(fresh) / b);
    return 0;
}
