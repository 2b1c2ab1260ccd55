/*
 * Paints the items of a view, reusing kept images for texts that hold emoji. Each paint builds a
 * key from the item's text, look and size, and asks the shared EmojiPixmaps for parts under it.
 * With readable parts, the style draws the item without its text and the parts go on top.
 * Otherwise the base class draws the item in full, and a job is queued to make the parts for later
 * paints.
 */
#include "emoji_item_delegate.h"

#include "emoji_pixmaps.h"
#include "emoji_text.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {

QStyle *style_of(const QStyleOptionViewItem &option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

} // namespace

EmojiItemDelegate::EmojiItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QString EmojiItemDelegate::parts_key(const QStyleOptionViewItem &o)
{
    // An empty key sends the item down the ordinary path. That includes an item without a widget,
    // since the style sheet and resolution below are read from it.
    if (!may_hold_emoji(o.text) || !o.icon.isNull() || !o.widget ||
        (o.features & (QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator |
                       QStyleOptionViewItem::HasDecoration)))
        return QString();
    const QPalette &p = o.palette;
    // The item's look: its state and size, the colours and the style sheets it is drawn with.
    QString colours;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const QPalette::ColorRole role :
             {QPalette::Text, QPalette::HighlightedText, QPalette::Base, QPalette::Highlight,
              QPalette::AlternateBase, QPalette::Window})
            colours += QString::number(p.color(group, role).rgba(), 16) + QLatin1Char(',');
    const size_t sheets = qHash(qApp->styleSheet()) ^ qHash(o.widget->styleSheet());
    // The rect gives only its width and height, not its position, so equal items in different rows
    // share one entry, while a selected item gets its own through the state.
    return QStringLiteral("item|%1|%2|%3x%4|%5|%6|%7|%8|%9|%10|%11|%12,%13")
        .arg(o.text, o.font.toString())
        .arg(o.rect.width())
        .arg(o.rect.height())
        .arg(int(o.state))
        .arg(int(o.features))
        .arg(int(o.displayAlignment))
        .arg(int(o.textElideMode))
        .arg(colours)
        .arg(qulonglong(sheets))
        .arg(o.widget->devicePixelRatio())
        .arg(o.widget->logicalDpiX())
        .arg(o.widget->logicalDpiY());
}

void EmojiItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString key = parts_key(opt);
    if (key.isEmpty()) {
        // The base class runs initStyleOption itself, so it gets the untouched option.
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    EmojiPixmaps &pixmaps = EmojiPixmaps::instance();
    const QImage parts = pixmaps.find(key);
    if (text_parts_readable(parts)) {
        QStyleOptionViewItem bare = opt;
        bare.text.clear();
        style_of(opt)->drawControl(QStyle::CE_ItemViewItem, &bare, painter, opt.widget);
        painter->save();
        painter->setClipRect(opt.rect, Qt::IntersectClip);
        // The parts are made for an item at (0, 0), so the origin moves to this item's corner.
        painter->translate(opt.rect.topLeft());
        painter->setFont(opt.font);
        draw_text_parts(painter, parts);
        painter->restore();
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
    // Made later from the item as drawn now, at the top left of a device of its size.
    QStyleOptionViewItem later = opt;
    later.rect.moveTo(0, 0);
    // The job may outlive the view, so the copied option keeps no raw widget pointer. The QPointer
    // turns null once the widget is destroyed, and the job then returns an empty key and image.
    later.widget = nullptr;
    pixmaps.render_later(key, [key, later, widget = QPointer<const QWidget>(opt.widget)] {
        if (!widget)
            return std::pair<QString, QImage>();
        QStyleOptionViewItem full = later;
        full.widget = widget;
        QStyleOptionViewItem bare = full;
        bare.text.clear();
        TextDrawing device;
        device.font = full.font;
        device.device_size = full.rect.size();
        device.ratio = widget->devicePixelRatio();
        device.dpi_x = widget->logicalDpiX();
        device.dpi_y = widget->logicalDpiY();
        QStyle *style = style_of(full);
        const QImage parts = make_drawn_parts(
            device,
            [&](QPainter *p) { style->drawControl(QStyle::CE_ItemViewItem, &full, p, widget); },
            [&](QPainter *p) { style->drawControl(QStyle::CE_ItemViewItem, &bare, p, widget); });
        return std::pair<QString, QImage>(key, parts);
    });
}
