#include "fixed_button.h"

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
