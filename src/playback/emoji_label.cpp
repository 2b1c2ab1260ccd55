#include "emoji_label.h"

#include "emoji_pixmaps.h"
#include "emoji_text.h"

#include <QPainter>
#include <QStyle>
#include <QTextDocument>

EmojiLabel::EmojiLabel(const QString &text, QWidget *parent)
    : EmojiLabel(text, QStringLiteral("label"), parent)
{}

EmojiLabel::EmojiLabel(const QString &text, const QString &kind, QWidget *parent)
    : QLabel(text, parent), _kind(kind)
{}

void EmojiLabel::paint_text(QPaintEvent *event)
{
    QLabel::paintEvent(event);
}

QString EmojiLabel::drawn_text() const
{
    return text();
}

bool EmojiLabel::_drawn_from_parts() const
{
    const QString shown = text();
    const bool plain = textFormat() == Qt::PlainText ||
                       (textFormat() == Qt::AutoText && !Qt::mightBeRichText(shown));
    // As QLabel lays such a label out, its text fills the contents rectangle.
    return plain && !shown.isEmpty() && may_hold_emoji(shown) && !shown.isRightToLeft() &&
           pixmap().isNull() && !movie() && !wordWrap() && isEnabled() &&
           layoutDirection() == Qt::LeftToRight &&
           !(textInteractionFlags() &
             (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)) &&
           !buddy();
}

TextDrawing EmojiLabel::_drawing() const
{
    TextDrawing drawing;
    drawing.text = text();
    drawing.font = font();
    drawing.rect = text_rect();
    drawing.flags = text_flags();
    drawing.device_size = size();
    drawing.ratio = devicePixelRatio();
    drawing.dpi_x = logicalDpiX();
    drawing.dpi_y = logicalDpiY();
    return drawing;
}

QRect EmojiLabel::text_rect() const
{
    // Where QLabel puts a plain text: inside the margin, and with no indent set but a frame,
    // half an x in from the aligned sides.
    QRect rect = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int indent = this->indent();
    if (indent < 0 && frameWidth())
        indent = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    if (indent > 0) {
        const Qt::Alignment align = QStyle::visualAlignment(Qt::LeftToRight, alignment());
        if (align & Qt::AlignLeft)
            rect.setLeft(rect.left() + indent);
        if (align & Qt::AlignRight)
            rect.setRight(rect.right() - indent);
        if (align & Qt::AlignTop)
            rect.setTop(rect.top() + indent);
        if (align & Qt::AlignBottom)
            rect.setBottom(rect.bottom() - indent);
    }
    return rect;
}

int EmojiLabel::text_flags() const
{
    // QLabel's own flags for a left-to-right plain text without a mnemonic.
    return int(QStyle::visualAlignment(Qt::LeftToRight, alignment())) | Qt::TextForceLeftToRight;
}

QString EmojiLabel::parts_key() const
{
    return _drawn_from_parts() ? text_drawing_key(_kind, _drawing()) : QString();
}

void EmojiLabel::paintEvent(QPaintEvent *event)
{
    const QString key = parts_key();
    if (key.isEmpty()) {
        paint_text(event);
        return;
    }
    EmojiPixmaps &pixmaps = EmojiPixmaps::instance();
    const QImage parts = pixmaps.find(key);
    if (!parts.isNull()) {
        QPainter painter(this);
        drawFrame(&painter);
        // The pen QStyle::drawItemText gives the text.
        painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
        if (draw_text_parts(&painter, parts))
            return;
    }
    paint_text(event);
    // Made later from the text as drawn now, which may have changed by then.
    pixmaps.render_later(key, [key, drawing = _drawing(), shown = drawn_text(),
                               pen = QPen(palette().brush(foregroundRole()), 1)] {
        return std::pair<QString, QImage>(key, make_text_parts(drawing, shown, pen));
    });
}
