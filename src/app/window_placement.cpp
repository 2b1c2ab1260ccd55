#include "window_placement.h"

#include <algorithm>

namespace {

// Far beyond any desktop, near enough to zero that no sum of two overflows.
constexpr int COORDINATE_LIMIT = 1 << 24;

bool title_bar_on_a_screen(const QRect &window, const QList<QRect> &screens)
{
    const QRect title(window.left(), window.top(), window.width(), TITLE_GRIP_HEIGHT);
    return std::any_of(screens.begin(), screens.end(), [&](const QRect &screen) {
        const QRect on = screen.intersected(title);
        return on.width() >= TITLE_GRIP_WIDTH && on.height() >= TITLE_GRIP_HEIGHT;
    });
}

// The screen holding most of the window, else the primary one.
QRect screen_of(const QRect &window, const QList<QRect> &screens, const QRect &primary)
{
    QRect best = primary;
    long long best_area = 0;
    for (const QRect &screen : screens) {
        const QRect on = screen.intersected(window);
        const long long area = on.isEmpty() ? 0 : (long long)on.width() * on.height();
        if (area > best_area) {
            best_area = area;
            best = screen;
        }
    }
    return best;
}

QRect fitted(QRect window, const QSize &minimum, const QRect &screen)
{
    if (!screen.isValid())
        return window;
    const QSize wanted = window.size();
    window.setSize(window.size().boundedTo(screen.size()).expandedTo(minimum));
    // A window cut down to the whole screen starts at its edge: anywhere else it would hang
    // over the opposite one, status bar and all.
    if (window.width() < wanted.width() && window.width() >= screen.width())
        window.moveLeft(screen.left());
    if (window.height() < wanted.height() && window.height() >= screen.height())
        window.moveTop(screen.top());
    return window;
}

} // namespace

QSize minimum_within(const QSize &wanted, const QList<QRect> &screens)
{
    QSize minimum = wanted;
    for (const QRect &screen : screens)
        if (screen.isValid())
            minimum = minimum.boundedTo(screen.size());
    return minimum;
}

QRect placed_window_rect(long long x, long long y, long long width, long long height,
                         const QSize &minimum, const QList<QRect> &screens, const QRect &primary)
{
    const auto limit = [](long long v, long long low) {
        return int(std::clamp(v, low, (long long)COORDINATE_LIMIT));
    };
    QRect window(limit(x, -COORDINATE_LIMIT), limit(y, -COORDINATE_LIMIT),
                 limit(width, minimum.width()), limit(height, minimum.height()));
    if (screens.isEmpty())
        return window; // nothing to measure against
    window = fitted(window, minimum, screen_of(window, screens, primary));
    if (title_bar_on_a_screen(window, screens))
        return window;
    window.moveTopLeft(DEFAULT_WINDOW_POSITION);
    window = fitted(window, minimum, screen_of(window, screens, primary));
    if (title_bar_on_a_screen(window, screens))
        return window;
    window.moveTopLeft(primary.topLeft());
    return fitted(window, minimum, primary);
}
