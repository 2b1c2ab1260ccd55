// Time from process start to the main window being mapped, under the X server of $DISPLAY.
// The first run starts with an empty HOME (no media back-end cache yet, as on a first start);
// the following runs reuse that HOME, as a user's later starts do. Usage: bench_startup [runs]
#include "e2e_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString why = E2eSession::unavailable_reason();
    if (!why.isEmpty()) {
        std::fprintf(stderr, "skipped: %s\n", qPrintable(why));
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QTemporaryDir home;
    std::vector<double> ms;
    double first = 0;
    for (int i = 0; i <= runs; ++i) {
        E2eSession session(home.path());
        QElapsedTimer t;
        t.start();
        if (!session.start()) {
            std::fprintf(stderr, "start failed: %s\n", session.output().constData());
            return 1;
        }
        const double elapsed = double(t.nsecsElapsed()) / 1e6;
        if (i == 0)
            first = elapsed;
        else
            ms.push_back(elapsed);
        session.close_window();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("first start (empty HOME): %.1f ms\n", first);
    std::printf("later starts to window mapped over %d runs: min %.1f ms, median %.1f ms, "
                "max %.1f ms\n",
                runs, ms.front(), ms[ms.size() / 2], ms.back());
    return 0;
}
