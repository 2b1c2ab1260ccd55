#pragma once

#include <QString>
#include <optional>

// Reads a USB id typed by the user: blanks around it, an optional sign, an optional 0x or 0X
// prefix and one or more hexadecimal digits in either case, nothing else.
std::optional<long long> parse_hex_id(const QString &text);
