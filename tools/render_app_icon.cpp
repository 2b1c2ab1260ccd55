// Build-time tool: writes the drawn application icon as the PNG files and the SVG file of a
// hicolor icon theme, so the installed icons and the window's icon come from one drawing.
// Usage: render_app_icon <icon name> <output folder>
#include "icon.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

namespace {

// Every size a desktop asks for: the icon's own five and 256 for software centres.
constexpr int SIZES[] = {16, 32, 48, 64, 128, 256};
constexpr int SVG_SIZE = 256;

bool write_png(const QString &folder, const QString &name, int size)
{
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    if (!QDir().mkpath(dir))
        return false;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint_app_icon(painter, size);
    painter.end();
    return image.save(QStringLiteral("%1/%2.png").arg(dir, name), "PNG");
}

bool write_svg(const QString &folder, const QString &name)
{
    const QString dir = folder + QStringLiteral("/scalable/apps");
    if (!QDir().mkpath(dir))
        return false;
    QSvgGenerator svg;
    svg.setFileName(QStringLiteral("%1/%2.svg").arg(dir, name));
    svg.setSize(QSize(SVG_SIZE, SVG_SIZE));
    svg.setViewBox(QRect(0, 0, SVG_SIZE, SVG_SIZE));
    svg.setTitle(QStringLiteral("Quillory"));
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    paint_app_icon(painter, SVG_SIZE);
    return painter.end();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_app_icon <icon name> <output folder>\n");
        return 2;
    }
    // No display is needed to paint images; builds run without one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString name = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    for (const int size : SIZES) {
        if (!write_png(folder, name, size)) {
            std::fprintf(stderr, "render_app_icon: cannot write the %d px icon\n", size);
            return 1;
        }
    }
    if (!write_svg(folder, name)) {
        std::fprintf(stderr, "render_app_icon: cannot write the scalable icon\n");
        return 1;
    }
    return 0;
}
