#include "fixed_button.h"

#include "emoji_pixmaps.h"

#include <QPainter>
#include <QPointer>
#include <QStyleOptionButton>
#include <QStylePainter>

FixedSizeButton::FixedSizeButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{}

QSize FixedSizeButton::sizeHint() const
{
    if (minimumSize() == maximumSize())
        return minimumSize();
    return QPushButton::sizeHint();
}

QSize FixedSizeButton::minimumSizeHint() const
{
    if (minimumSize() == maximumSize())
        return minimumSize();
    return QPushButton::minimumSizeHint();
}

QString FixedSizeButton::_label_key(const QStyleOptionButton &option) const
{
    if (option.text.isEmpty() || !option.icon.isNull())
        return QString();
    // Everything the label's drawing depends on: its text and font, where the style puts it
    // (the contents rectangle, shifted while pressed), the pixel ratio and the font's dots
    // an inch.
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QStyle::State state =
        option.state & (QStyle::State_On | QStyle::State_Sunken | QStyle::State_Enabled);
    return QStringLiteral("button|%1|%2|%3x%4|%5,%6,%7x%8|%9|%10|%11|%12")
        .arg(option.text, font().toString())
        .arg(width())
        .arg(height())
        .arg(contents.x())
        .arg(contents.y())
        .arg(contents.width())
        .arg(contents.height())
        .arg(devicePixelRatio())
        .arg(logicalDpiY())
        .arg(int(state))
        .arg(int(option.features));
}

QString FixedSizeButton::label_key() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return _label_key(option);
}

std::pair<QString, QImage> FixedSizeButton::render_label() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString key = _label_key(option);
    if (key.isEmpty() || !EmojiPixmaps::colour_glyphs_only(option.text, font()))
        return {};
    const qreal ratio = devicePixelRatio();
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // What a painter on the button starts with.
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.setBrush(palette().brush(backgroundRole()));
    // As the style's own button drawing lays the label out.
    QStyleOptionButton label = option;
    label.rect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    style()->drawControl(QStyle::CE_PushButtonLabel, &label, &painter, this);
    painter.end();
    return {key, image};
}

void FixedSizeButton::paintEvent(QPaintEvent *event)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString key = _label_key(option);
    EmojiPixmaps &pixmaps = EmojiPixmaps::instance();
    const QImage label = key.isEmpty() ? QImage() : pixmaps.find(key);
    if (label.isNull()) {
        QPushButton::paintEvent(event);
        if (!key.isEmpty())
            pixmaps.render_later(key, [button = QPointer<const FixedSizeButton>(this)] {
                return button ? button->render_label() : std::pair<QString, QImage>();
            });
        return;
    }
    // The button without its text, then the text's own pixels where the style puts them.
    QStylePainter painter(this);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.drawImage(QPoint(0, 0), label);
}
