// Time from process start to the main window being mapped, under the X server of $DISPLAY,
// with a fresh HOME each run. Usage: bench_startup [runs]
#include "e2e_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        E2eSession session;
        QElapsedTimer t;
        t.start();
        if (!session.start()) {
            std::fprintf(stderr, "start failed: %s\n", session.output().constData());
            return 1;
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        session.close_window();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("start to window mapped over %d runs: min %.1f ms, median %.1f ms, max %.1f ms\n",
                runs, ms.front(), ms[ms.size() / 2], ms.back());
    return 0;
}
