/*
 * Turns typed text into a number by peeling off blanks, sign and prefix in that order, then adding
 * up the hexadecimal digits.
 */
#include "hex_id.h"

std::optional<long long> parse_hex_id(const QString &text)
{
    QStringView s = QStringView(text).trimmed();
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'+' || s.front() == u'-')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    if (s.size() >= 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X'))
        s = s.mid(2);
    // Blank text, a lone sign and a bare "0x" all end here.
    if (s.isEmpty())
        return std::nullopt;
    // The magnitude grows unsigned and is capped at 7FFFFFFFFFFFFFFF, so neither the cast nor the
    // negation at the end can overflow.
    unsigned long long value = 0;
    for (QChar c : s) {
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        else
            return std::nullopt;
        // A number that does not fit the settings' integers cannot be stored faithfully.
        if (value > (0x7FFFFFFFFFFFFFFFULL - digit) / 16)
            return std::nullopt;
        value = value * 16 + unsigned(digit);
    }
    const auto v = static_cast<long long>(value);
    return negative ? -v : v;
}
