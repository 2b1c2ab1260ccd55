#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// How much of a window's top edge, where its title bar is, must lie on one screen for the user
// to grab and move the window.
inline constexpr int TITLE_GRIP_WIDTH = 100;
inline constexpr int TITLE_GRIP_HEIGHT = 40;
// Where a window goes when its stored place is out of reach.
inline constexpr QPoint DEFAULT_WINDOW_POSITION{100, 100};

// The geometry to open a window at from the stored one: at least `minimum`, no larger than the
// available area of its screen (unless the minimum is), and with its title bar on a screen,
// else at the default position, else at the top left of the primary screen. `screens` are the
// available areas of the screens, `primary` the one of the primary screen. Any stored numbers
// are taken, however large.
// The minimum size a window keeps: `wanted`, cut down to the smallest available area among
// `screens`, so that at a high scale the whole window still fits on any of them.
QSize minimum_within(const QSize &wanted, const QList<QRect> &screens);

QRect placed_window_rect(long long x, long long y, long long width, long long height,
                         const QSize &minimum, const QList<QRect> &screens, const QRect &primary);
