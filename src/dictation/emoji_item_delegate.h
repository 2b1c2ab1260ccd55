#pragma once

#include <QStyledItemDelegate>

class QStyleOptionViewItem;

// Draws the items of a view as QStyledItemDelegate does, an item whose text holds colour emoji
// from the parts EmojiPixmaps keeps of it (see emoji_text.h) once there are some: the item
// without its text, then the parts, the same pixels without decoding the emoji.
class EmojiItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmojiItemDelegate)

public:
    explicit EmojiItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // What the parts of an item drawn with `option` (as initStyleOption leaves it) are kept
    // under; empty for a text without emoji.
    static QString parts_key(const QStyleOptionViewItem &option);
};
