/*
 * Draws a blue rounded square with a waveform of white bars and packs it, at several sizes, into
 * one icon. The bars' places are worked out apart from the painting, as fractions of the side.
 * Each pixmap is therefore laid out and painted at its own size instead of being scaled from a
 * larger one.
 */
#include "icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <cstdlib>

QList<AppIconBar> app_icon_bars(int size)
{
    static constexpr double factors[] = {0.25, 0.45, 0.7, 0.9, 0.65, 1.0, 0.55, 0.8, 0.4, 0.2};
    constexpr int n = 10;
    constexpr int centre = n / 2;
    const double sz = size;
    const double margin = sz * 0.14;
    const double usable = sz - 2 * margin;
    const double slot = usable / n;
    const double bar_w = usable / (n * 1.7);

    QList<AppIconBar> bars;
    bars.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double x = margin + i * slot + (slot - bar_w) / 2;
        const double bh = factors[i] * (sz * 0.36);
        AppIconBar bar;
        // The bars are faintest in the middle: alpha is 240 at i = 0, 180 at i = 5 and 228 at i =
        // 9.
        bar.alpha = std::min(255, static_cast<int>(180 + 60.0 * std::abs(i - centre) / centre));
        // At side 16 bar_w is about 0.68 and would truncate to 0, so the width is held at one
        // pixel or more.
        bar.rect = QRect(static_cast<int>(x), static_cast<int>(sz / 2 - bh),
                         std::max(1, static_cast<int>(bar_w)), static_cast<int>(2 * bh));
        bar.radius = bar_w / 2;
        bars.append(bar);
    }
    return bars;
}

void paint_app_icon(QPainter &painter, int size)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size, size);
    gradient.setColorAt(0, QColor(QStringLiteral("#4A7DE8")));
    gradient.setColorAt(1, QColor(QStringLiteral("#2A4DB8")));
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    const qreal corner = size * 0.18;
    painter.drawRoundedRect(QRectF(0, 0, size, size), corner, corner);

    for (const AppIconBar &bar : app_icon_bars(size)) {
        painter.setBrush(QColor(255, 255, 255, bar.alpha));
        painter.drawRoundedRect(bar.rect, bar.radius, bar.radius);
    }
}

QIcon _build_app_icon()
{
    QIcon icon;
    for (const int sz : APP_ICON_SIZES) {
        QPixmap pixmap(sz, sz);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint_app_icon(painter, sz);
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
