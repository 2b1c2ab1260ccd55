#pragma once

#include <QPushButton>

// A push button given a fixed size, whose size hint is that size. Every layout gives such a
// button its fixed size whatever it hints, so measuring its text would be spent for nothing:
// for an emoji, measuring means decoding the colour glyph's image, again at each measure.
class FixedSizeButton : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FixedSizeButton)

public:
    explicit FixedSizeButton(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
