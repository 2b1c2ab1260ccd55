/*
 * Caps both size hints at a fixed bound and draws the text cut with an ellipsis at the width the
 * label has when painted, leaving the stored text whole.
 */
#include "elided_label.h"

#include <QPainter>
#include <QStyle>

ElidedLabel::ElidedLabel(const QString &text, int max_width, QWidget *parent)
    : EmojiLabel(text, QStringLiteral("elided"), parent), _max_width(max_width)
{
    // Eliding may cut the string anywhere, which would break markup, so tags are shown as typed.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setMaximumWidth(max_width);
}

QSize ElidedLabel::sizeHint() const
{
    QSize size = QLabel::sizeHint();
    // With a bound of 300, a hint of 500 becomes 300 and one of 120 stays.
    size.setWidth(std::min(size.width(), _max_width));
    return size;
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    size.setWidth(std::min(size.width(), _max_width));
    return size;
}

QString ElidedLabel::shown_text() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QString ElidedLabel::drawn_text() const
{
    return shown_text();
}

QRect ElidedLabel::text_rect() const
{
    return contentsRect();
}

int ElidedLabel::text_flags() const
{
    return int(QStyle::visualAlignment(layoutDirection(), alignment()));
}

void ElidedLabel::paint_text(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, text_rect(), text_flags(), palette(), isEnabled(), shown_text(),
                          foregroundRole());
}
