/*
 * Escapes text that Qt would interpret: "R&D" becomes "R&&D" in a menu, and markup-like tooltips
 * are converted to rich text.
 */
#include "plain_text.h"

#include <QTextDocument>

QString plain_tooltip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString plain_menu_text(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
