#pragma once

#include <QLabel>

struct TextDrawing;

// A one-line plain-text label whose colour emoji are drawn from the parts EmojiPixmaps keeps
// of its text (see emoji_text.h), once there are some: the pixels QLabel draws, without
// decoding the emoji. Any other label (rich text, a picture, word wrap, a frame or margin,
// selectable text, right-to-left text, disabled) is drawn by QLabel as ever.
class EmojiLabel : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmojiLabel)

public:
    explicit EmojiLabel(const QString &text, QWidget *parent = nullptr);
    // `kind` keeps the parts of labels that draw their text differently apart.
    EmojiLabel(const QString &text, const QString &kind, QWidget *parent);

    // What the label's parts are kept under as it is now; empty when it is not drawn from them.
    QString parts_key() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The text drawn, for a label that draws less than its text (elided).
    virtual QString drawn_text() const;
    // The label drawn without the kept parts.
    virtual void paint_text(QPaintEvent *event);
    // Where and how paint_text draws its text: as QLabel does a plain text.
    virtual QRect text_rect() const;
    virtual int text_flags() const;

private:
    bool _drawn_from_parts() const;
    TextDrawing _drawing() const;

    QString _kind;
};
