#pragma once

#include <QImage>
#include <QPushButton>
#include <utility>

class QStyleOptionButton;

// A push button given a fixed size, whose size hint is that size. Every layout gives such a
// button its fixed size whatever it hints, so measuring its text would be spent for nothing:
// for an emoji, measuring means decoding the colour glyph's image, again at each measure.
// A text drawn in colour glyphs only is drawn from the image EmojiPixmaps keeps of it, once
// there is one: the same pixels, without decoding the glyphs.
class FixedSizeButton : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FixedSizeButton)

public:
    explicit FixedSizeButton(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // What the label's image is kept under, for the button as it is now; empty for a button
    // without text.
    QString label_key() const;
    // The label alone, as the style draws it over the button, on a transparent image of the
    // button's size; with its key, or an empty key when the label is not drawn in colour
    // glyphs only.
    std::pair<QString, QImage> render_label() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _label_key(const QStyleOptionButton &option) const;
};
