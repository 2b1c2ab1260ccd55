#pragma once

#include <QString>

// Names from the file system shown exactly as they are, never read as markup or mnemonics.

// A tooltip showing `text` as it is: the toolkit takes a tooltip that looks like markup for
// rich text.
QString plain_tooltip(const QString &text);
// A menu entry text showing `text` as it is: a single '&' would make a mnemonic.
QString plain_menu_text(const QString &text);
