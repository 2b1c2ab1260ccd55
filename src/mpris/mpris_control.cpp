/*
 * Keeps the closest rate in one pass; with 1.0 and 1.5 offered, 1.25 gives 1.0, since only a
 * strictly smaller distance replaces it.
 */
#include "mpris_control.h"

#include <cmath>

double nearest_rate(double rate, const QList<double> &rates)
{
    double best = rate;
    double best_distance = INFINITY;
    for (const double offered : rates) {
        const double distance = std::abs(offered - rate);
        if (distance < best_distance) {
            best = offered;
            best_distance = distance;
        }
    }
    return best;
}
