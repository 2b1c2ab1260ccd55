#pragma once

#include "emoji_label.h"

// The widest the toolbar's pedal label grows.
inline constexpr int PEDAL_LABEL_MAX_WIDTH = 300;
// The widest the status bar's format label (the picked file's name) grows.
inline constexpr int FORMAT_LABEL_MAX_WIDTH = 360;

// A one-line label no wider than a bound: a longer text is drawn elided, while text() keeps
// the whole of it. A toolbar moves a widget that grows too wide into its overflow menu.
class ElidedLabel : public EmojiLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)

public:
    explicit ElidedLabel(const QString &text, int max_width, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // What is drawn: the text, elided to the room the label has.
    QString shown_text() const;

protected:
    QString drawn_text() const override;
    QRect text_rect() const override;
    int text_flags() const override;
    void paint_text(QPaintEvent *event) override;

private:
    int _max_width;
};
