// Time of one settings write (a `set`, which writes the whole file atomically and durably).
#include "app_settings.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

// Times 200 settings writes in a temporary folder, after adding eight recent folders outside the
// timing, and exits 1 if an error is reported at the end.
int main()
{
    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("Quillory/settings.json")));
    for (int i = 0; i < 8; ++i)
        settings.add_recent(dir.filePath(QStringLiteral("folder-with-a-long-name-%1").arg(i)));
    const int runs = 200;
    std::vector<double> us;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        // The run number makes each value differ from the one before.
        settings.set(QStringLiteral("general.author"), "Auteur " + std::to_string(i));
        us.push_back(double(t.nsecsElapsed()) / 1e3);
    }
    std::sort(us.begin(), us.end());
    // Needs the sorted order: of 200 times, index 100 is the median and 180 the p90.
    std::printf("settings write over %d runs: median %.1f us, p90 %.1f us, max %.1f us\n", runs,
                us[us.size() / 2], us[us.size() * 9 / 10], us.back());
    return settings.last_error().isEmpty() ? 0 : 1;
}
