/*
 * Splits the drawing of a text with colour emoji into parts that can be painted again cheaply: a
 * transparent image holding the colour glyphs, and the remaining text runs, stored as a string
 * under the image's "runs" text. The drawing is first played into a recording paint engine, which
 * notes where Qt places each run; runs made of colour glyphs only are then painted into the image
 * and the others written down. Before an image is handed out, it is replayed through
 * draw_text_parts and compared with the direct drawing. A null image means the drawing cannot be
 * kept and has to be done the usual way.
 */
#include "emoji_text.h"

#include "emoji_pixmaps.h"

#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <climits>
#include <optional>

namespace {

// A stored run is x, y, an optional pen in hex and the text, split by FIELD; runs are split by
// RUN. A plain "12" at (4, 18) is "4", "18", "12". Texts holding either character are refused when
// parts are made, so splitting stays unambiguous.
const QChar FIELD(0x1f);
const QChar RUN(0x1e);

struct Run
{
    QPointF at; // the baseline's start
    QString text;
    // Empty for runs stored with three fields: these take the pen the painter already has, so one
    // image serves any text colour.
    std::optional<QRgb> pen; // the pen's colour, for parts drawn with pens of their own
};

// Takes the text runs a painter hands its engine, where they go; anything else drawn (an
// underline, a text turned into a path) marks the drawing as not plain text.
class RecordingEngine : public QPaintEngine
{
public:
    // With every feature claimed, QPainter passes transforms on instead of applying them itself,
    // which is why drawTextItem has to map the position.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    // Only the parts flagged dirty are valid in the state, so the last transform and pen are kept
    // for the runs that follow.
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & QPaintEngine::DirtyTransform)
            _transform = state.transform();
        if (state.state() & QPaintEngine::DirtyPen)
            _pen = state.pen().color().rgba();
    }
    void drawTextItem(const QPointF &at, const QTextItem &item) override
    {
        // Stored in device coordinates, as the replay sets no transform: a run at (4, 18) under a
        // translation of (10, 5) is kept at (14, 23).
        runs.append({_transform.map(at), item.text(), _pen});
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { other = true; }
    void drawImage(const QRectF &, const QImage &, const QRectF &,
                   Qt::ImageConversionFlags) override
    {
        other = true;
    }
    void drawPath(const QPainterPath &) override { other = true; }
    void drawLines(const QLineF *, int) override { other = true; }
    void drawLines(const QLine *, int) override { other = true; }
    void drawRects(const QRectF *, int) override { other = true; }
    void drawRects(const QRect *, int) override { other = true; }
    void drawPoints(const QPointF *, int) override { other = true; }
    void drawPoints(const QPoint *, int) override { other = true; }
    void drawEllipse(const QRectF &) override { other = true; }
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override { other = true; }
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override { other = true; }
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override
    {
        other = true;
    }
    Type type() const override { return QPaintEngine::User; }

    QList<Run> runs;
    // make_text_parts gives up when this is set; make_drawn_parts ignores it, because its
    // draw_without_text callback repaints what is not text.
    bool other = false;

private:
    QTransform _transform;
    QRgb _pen = 0;
};

// A device of the widget's size and dots an inch, at a pixel ratio of 1: the places it takes
// are the widget's own coordinates.
class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(const TextDrawing &drawing) : _drawing(drawing) {}
    ~RecordingDevice() override = default;

    QPaintEngine *paintEngine() const override { return &_engine; }
    RecordingEngine &engine() const { return _engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return _drawing.device_size.width();
        case PdmHeight:
            return _drawing.device_size.height();
        case PdmWidthMM:
            // Inches times 25.4, multiplied before dividing: 96 pixels at 96 dots an inch give 25.
            // The dots an inch must not be zero.
            return _drawing.device_size.width() * 254 / (10 * _drawing.dpi_x);
        case PdmHeightMM:
            return _drawing.device_size.height() * 254 / (10 * _drawing.dpi_y);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return _drawing.dpi_x;
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return _drawing.dpi_y;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // Held by reference, so the drawing must outlive the device.
    const TextDrawing &_drawing;
    mutable RecordingEngine _engine;
};

QImage blank(const TextDrawing &drawing, const QColor &fill)
{
    // The size is in real pixels, the ratio set below keeps painting in widget coordinates: 20x10
    // at a ratio of 1.5 is an image of 30x15.
    QImage image(drawing.device_size * drawing.ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(drawing.ratio);
    image.fill(fill);
    return image;
}

// Nothing for malformed text, as opposed to an empty list, which is valid and means that the image
// holds the whole text.
std::optional<QList<Run>> read_runs(const QString &text)
{
    QList<Run> runs;
    // Splitting an empty string yields one empty run, which the field count below would reject.
    if (text.isEmpty())
        return runs;
    for (const QString &run : text.split(RUN)) {
        const QStringList fields = run.split(FIELD);
        bool x_ok = false, y_ok = false;
        if (fields.size() != 3 && fields.size() != 4)
            return std::nullopt;
        const double x = fields[0].toDouble(&x_ok);
        const double y = fields[1].toDouble(&y_ok);
        if (!x_ok || !y_ok || !qIsFinite(x) || !qIsFinite(y))
            return std::nullopt;
        if (fields.size() == 3) {
            runs.append({QPointF(x, y), fields[2], std::nullopt});
            continue;
        }
        bool pen_ok = false;
        const QRgb pen = fields[2].toUInt(&pen_ok, 16);
        if (!pen_ok)
            return std::nullopt;
        runs.append({QPointF(x, y), fields[3], pen});
    }
    return runs;
}

} // namespace

// A cheap first test that may say yes too often: surrogates cover everything above U+FFFF (U+1F600
// is D83D DE00), the range covers arrows and symbols such as U+2764. Whether a run really has
// colour glyphs is settled by colour_glyphs_only.
bool may_hold_emoji(const QString &text)
{
    for (const QChar c : text)
        if (c.isSurrogate() || (c.unicode() >= 0x2190 && c.unicode() <= 0x2bff))
            return true;
    return false;
}

QString text_drawing_key(const QString &kind, const TextDrawing &d)
{
    return QStringLiteral("%1|%2|%3|%4,%5,%6x%7|%8|%9x%10|%11|%12,%13")
        .arg(kind, d.text, d.font.toString())
        .arg(d.rect.x())
        .arg(d.rect.y())
        .arg(d.rect.width())
        .arg(d.rect.height())
        .arg(d.flags)
        .arg(d.device_size.width())
        .arg(d.device_size.height())
        .arg(d.ratio)
        .arg(d.dpi_x)
        .arg(d.dpi_y);
}

QImage make_text_parts(const TextDrawing &drawing, const QString &shown, const QPen &pen)
{
    if (shown.isEmpty() || shown.contains(FIELD) || shown.contains(RUN) ||
        drawing.device_size.isEmpty())
        return QImage();
    RecordingDevice device(drawing);
    {
        // The inner block ends the painter before the recorded runs are read.
        QPainter recorder(&device);
        recorder.setFont(drawing.font);
        recorder.setPen(pen);
        recorder.drawText(drawing.rect, drawing.flags, shown);
    }
    const RecordingEngine &engine = device.engine();
    if (engine.other || engine.runs.isEmpty())
        return QImage();

    QImage parts = blank(drawing, Qt::transparent);
    QStringList others;
    bool colour = false;
    {
        QPainter painter(&parts);
        painter.setFont(drawing.font);
        painter.setPen(pen);
        for (const Run &run : engine.runs) {
            if (run.text.contains(FIELD) || run.text.contains(RUN))
                return QImage();
            if (EmojiPixmaps::colour_glyphs_only(run.text, drawing.font)) {
                painter.drawText(run.at, run.text);
                colour = true;
            } else {
                // Seventeen significant digits bring a double back exactly, so the replayed run
                // lands on the very same position.
                others.append(QString::number(run.at.x(), 'g', 17) + FIELD +
                              QString::number(run.at.y(), 'g', 17) + FIELD + run.text);
            }
        }
    }
    // Without a colour glyph the image would be blank and save nothing.
    if (!colour)
        return QImage();
    parts.setText(QStringLiteral("runs"), others.join(RUN));

    // Kept only if the parts give drawText's own pixels, over a light and a dark ground.
    for (const QColor &ground : {QColor(0x80, 0x80, 0x80), QColor(0x1e, 0x22, 0x2a)}) {
        QImage direct = blank(drawing, ground);
        QImage rebuilt = direct;
        {
            QPainter painter(&direct);
            painter.setFont(drawing.font);
            painter.setPen(pen);
            painter.drawText(drawing.rect, drawing.flags, shown);
        }
        {
            QPainter painter(&rebuilt);
            painter.setFont(drawing.font);
            painter.setPen(pen);
            // Goes through the stored string as a later start does, so the format is checked along
            // with the pixels.
            if (!draw_text_parts(&painter, parts))
                return QImage();
        }
        if (direct != rebuilt)
            return QImage();
    }
    return parts;
}

// Expects the painter to have the font the parts were made with. The runs are parsed before
// anything is painted, so on false the caller can still draw the text itself.
bool draw_text_parts(QPainter *painter, const QImage &parts)
{
    const std::optional<QList<Run>> runs = read_runs(parts.text(QStringLiteral("runs")));
    if (!runs)
        return false;
    painter->drawImage(QPoint(0, 0), parts);
    // Runs may bring pens of their own; the caller's is put back at the end.
    const QPen pen = painter->pen();
    for (const Run &run : *runs) {
        if (run.pen)
            painter->setPen(QColor::fromRgba(*run.pen));
        painter->drawText(run.at, run.text);
    }
    painter->setPen(pen);
    return true;
}

bool text_parts_readable(const QImage &parts)
{
    return !parts.isNull() && read_runs(parts.text(QStringLiteral("runs"))).has_value();
}

// Like make_text_parts, for a drawing done by a callback that may use several pens and draw more
// than text. `draw` runs three times, once recorded and once on each ground, so it must draw the
// same each time.
QImage make_drawn_parts(const TextDrawing &device, const std::function<void(QPainter *)> &draw,
                        const std::function<void(QPainter *)> &draw_without_text)
{
    if (device.device_size.isEmpty())
        return QImage();
    RecordingDevice recording(device);
    {
        QPainter recorder(&recording);
        recorder.setFont(device.font);
        draw(&recorder);
    }
    const RecordingEngine &engine = recording.engine();
    QImage parts = blank(device, Qt::transparent);
    QStringList others;
    bool colour = false;
    {
        QPainter painter(&parts);
        painter.setFont(device.font);
        for (const Run &run : engine.runs) {
            if (run.text.contains(FIELD) || run.text.contains(RUN))
                return QImage();
            if (EmojiPixmaps::colour_glyphs_only(run.text, device.font)) {
                // The pen is always set here, since drawTextItem fills it in for each recorded
                // run.
                painter.setPen(QColor::fromRgba(*run.pen));
                painter.drawText(run.at, run.text);
                colour = true;
            } else {
                others.append(QString::number(run.at.x(), 'g', 17) + FIELD +
                              QString::number(run.at.y(), 'g', 17) + FIELD +
                              QString::number(*run.pen, 16) + FIELD + run.text);
            }
        }
    }
    if (!colour)
        return QImage();
    parts.setText(QStringLiteral("runs"), others.join(RUN));
    for (const QColor &ground : {QColor(0x80, 0x80, 0x80), QColor(0x1e, 0x22, 0x2a)}) {
        QImage direct = blank(device, ground);
        QImage rebuilt = direct;
        {
            QPainter painter(&direct);
            painter.setFont(device.font);
            draw(&painter);
        }
        {
            QPainter painter(&rebuilt);
            painter.setFont(device.font);
            // The parts go on top of everything else, so a drawing that paints over its own text
            // fails the comparison if that changes a pixel.
            draw_without_text(&painter);
            if (!draw_text_parts(&painter, parts))
                return QImage();
        }
        if (direct != rebuilt)
            return QImage();
    }
    return parts;
}
