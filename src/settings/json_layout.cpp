/*
 * Turns JSON trees into text and back. Writing goes through write_value, which walks the tree
 * recursively and appends to one shared string, sending keys and texts to write_string and
 * floating-point numbers to format_json_double. Reading starts with a scan of brackets, which
 * skips strings through json_string_end, and only then builds the tree, so that the later
 * recursion over a parsed tree has a bounded depth. The two conversions at the end read a loosely
 * typed value as a truth or a whole number. Nothing here keeps state between calls.
 */
#include "json_layout.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Decodes one UTF-8 sequence at `i`; invalid bytes come back as U+FFFD so that a text that
// never was valid UTF-8 (a file name from disk, say) is still written as valid JSON.
char32_t next_code_point(std::string_view s, size_t &i)
{
    // Requires i < s.size(). Every path moves i forward by at least one byte, which is what lets
    // the loop in write_string finish.
    const auto b0 = static_cast<unsigned char>(s[i]);
    // Gives the low six bits of the byte k places on, or -1 when the text ends there or the byte
    // is not of the form 10xxxxxx.
    auto cont = [&](size_t k) -> int {
        if (i + k >= s.size())
            return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) {
        i += 1;
        return b0;
    }
    // A lead byte of C0 or C1 could only begin an overlong form, so the range starts at C2.
    // Example: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        const int c1 = cont(1);
        if (c1 >= 0) {
            i += 2;
            return char32_t(((b0 & 0x1F) << 6) | c1);
        }
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        // Each further byte is looked at only when the one before it was good, so a non-negative
        // last value proves the whole sequence.
        const int c1 = cont(1), c2 = c1 >= 0 ? cont(2) : -1;
        if (c2 >= 0) {
            const char32_t cp = ((b0 & 0x0F) << 12) | (c1 << 6) | c2;
            // Refuses overlong forms, which stay below 0x800, and the surrogates, which UTF-8 may
            // not hold.
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
                i += 3;
                return cp;
            }
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        const int c1 = cont(1), c2 = c1 >= 0 ? cont(2) : -1, c3 = c2 >= 0 ? cont(3) : -1;
        if (c3 >= 0) {
            const char32_t cp = ((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3;
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                i += 4;
                return cp;
            }
        }
    }
    // Only the lead byte is given up, so the bytes after it are tried again as possible starts. A
    // cut-off E2 82 therefore comes back as two U+FFFD, one for each byte.
    i += 1;
    return 0xFFFD;
}

// Expects a code point of at most 0x10FFFF that is no surrogate; it does not check, but
// next_code_point yields no other.
void append_utf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void write_string(std::string &out, std::string_view s)
{
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        // Printable ASCII that needs no escape goes over as one run.
        size_t plain = i;
        while (plain < s.size()) {
            const auto b = static_cast<unsigned char>(s[plain]);
            // The byte is compared as unsigned, because a signed char would make every non-ASCII
            // byte negative and so smaller than 0x20.
            if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\')
                break;
            ++plain;
        }
        if (plain > i) {
            out.append(s.data() + i, plain - i);
            i = plain;
            continue;
        }
        // Reached only at a quote, a backslash, a control character or a non-ASCII byte, since all
        // else was taken by the run above.
        const char32_t cp = next_code_point(s, i);
        switch (cp) {
        case U'"':
            out += "\\\"";
            break;
        case U'\\':
            out += "\\\\";
            break;
        case U'\b':
            out += "\\b";
            break;
        case U'\f':
            out += "\\f";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\t':
            out += "\\t";
            break;
        default:
            if (cp < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(cp));
                out += buf;
            } else {
                append_utf8(out, cp);
            }
        }
    }
    out += '"';
}

// Writes v from the current position on: the caller has already put down the blanks or the key
// before it. Here indent is the depth of the line v starts on, so members go two deeper and the
// closing bracket returns to it. The recursion has no limit of its own and relies on the tree
// being shallow, as parse_json ensures for what it reads.
void write_value(std::string &out, const Json &v, int indent, std::string_view nl)
{
    switch (v.type()) {
    case Json::value_t::object: {
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            out += nl;
            out.append(size_t(indent + 2), ' ');
            write_string(out, it.key());
            out += ": ";
            write_value(out, it.value(), indent + 2, nl);
        }
        out += nl;
        out.append(size_t(indent), ' ');
        out += '}';
        return;
    }
    case Json::value_t::array: {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto &e : v) {
            if (!first)
                out += ',';
            first = false;
            out += nl;
            out.append(size_t(indent + 2), ' ');
            write_value(out, e, indent + 2, nl);
        }
        out += nl;
        out.append(size_t(indent), ' ');
        out += ']';
        return;
    }
    case Json::value_t::string:
        // Taken by reference, so that a long text is not copied before it is escaped.
        write_string(out, v.get_ref<const std::string &>());
        return;
    case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        return;
    case Json::value_t::number_float:
        out += format_json_double(v.get<double>());
        return;
    // Neither discarded nor binary values have a form in JSON, so null stands in and keeps the
    // output parseable.
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
        out += "null";
        return;
    }
}

} // namespace

// Splits the shortest scientific form into sign, digits and exponent, then places the decimal
// point itself. This way the choice between plain and exponent form does not depend on to_chars.
std::string format_json_double(double value)
{
    // Not representable in JSON; never produced by the reader, so write something readable.
    if (!std::isfinite(value))
        return "null";
    // The shortest digits that read back as the same double, in scientific form d.ddde±x.
    char buf[64];
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::string sign;
    if (!sci.empty() && sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    const auto epos = sci.find('e');
    std::string mant = sci.substr(0, epos);
    // The scientific form of a finite number has an exponent, so epos is valid here; atoi accepts
    // its sign, as in +01.
    const int exp = std::atoi(sci.c_str() + epos + 1);
    std::string digits;
    for (char c : mant)
        if (c != '.')
            digits += c;

    if (exp >= -5 + 1 && exp < 16) { // plain form for 1e-4 <= |v| < 1e16
        std::string out;
        // The value is the first digit times ten to exp, so -exp - 1 zeros follow the point.
        // Example: 1.5e-04 has digits 15 and exp -4, which gives 0. then 000 then 15.
        if (exp < 0) {
            out = "0." + std::string(size_t(-exp - 1), '0') + digits;
        } else if (size_t(exp) + 1 >= digits.size()) {
            out = digits + std::string(size_t(exp) + 1 - digits.size(), '0') + ".0";
        } else {
            // The point falls inside the digits: 6.525e+01 has digits 6525 and exp 1, so two
            // digits go before it, giving 65.25.
            out = digits.substr(0, size_t(exp) + 1) + "." + digits.substr(size_t(exp) + 1);
        }
        return sign + out;
    }
    std::string out = digits.substr(0, 1);
    if (digits.size() > 1)
        out += "." + digits.substr(1);
    char ebuf[16];
    // The exponent gets a sign and at least two digits, so -5 is written as e-05.
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    return sign + out + ebuf;
}

std::string write_json(const Json &value, std::string_view newline)
{
    std::string out;
    write_value(out, value, 0, newline);
    return out;
}

void append_json(std::string &out, const Json &value, int indent, std::string_view newline)
{
    write_value(out, value, indent, newline);
}

void append_json_string(std::string &out, std::string_view text)
{
    write_string(out, text);
}

// Expects open_quote to be the index of an opening quote. A backslash as the last character
// carries the index past the end, which also yields text.size().
size_t json_string_end(std::string_view text, size_t open_quote)
{
    for (size_t i = open_quote + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i; // the escaped character, a quote among them
        else if (text[i] == '"')
            return i;
    }
    return text.size();
}

JsonParseResult parse_json(std::string_view text)
{
    // Measure the nesting first, outside strings, so that a hostile file is refused before a
    // tree is built that would be too deep to copy or write.
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Continues after the closing quote, so brackets inside a string do not count. For an
            // unclosed string the index becomes text.size() and the scan ends, leaving the parser
            // to report the error.
            i = json_string_end(text, i);
        } else if (c == '[' || c == '{') {
            // Counts the levels open at once, not all brackets: 512 nested arrays pass and the
            // 513th opening bracket is refused.
            if (++depth > MAX_JSON_DEPTH)
                return {std::nullopt,
                        "JSON nested more than " + std::to_string(MAX_JSON_DEPTH) + " levels deep"};
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    try {
        // The parser throws on malformed text; the catch turns that into the error field, so
        // callers test value instead of catching Json exceptions.
        return {Json::parse(text), {}};
    } catch (const Json::exception &e) {
        return {std::nullopt, e.what()};
    }
}

bool json_truth(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return false;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
        return value.get<double>() != 0.0;
    case Json::value_t::string:
        // Only the length counts, so the texts "0" and "false" are both true.
        return !value.get_ref<const std::string &>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
        return !value.empty();
    }
    return false;
}

std::optional<long long> json_to_int(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto u = value.get<std::uint64_t>();
        // The library keeps non-negative integers it parses as unsigned, so values above the
        // largest long long can arrive here and must be refused before the cast.
        if (u > std::uint64_t(std::numeric_limits<long long>::max()))
            return std::nullopt;
        return static_cast<long long>(u);
    }
    case Json::value_t::number_float: {
        const double d = std::trunc(value.get<double>());
        // Converting a double outside the range of long long is undefined behaviour. The bounds
        // lie a little inside that range, whose upper end is near 9.223e18, and NaN and infinities
        // are refused as well. Example: -3.9 is cut to -3 and passes.
        if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18)
            return std::nullopt;
        return static_cast<long long>(d);
    }
    case Json::value_t::string: {
        std::string_view s = value.get_ref<const std::string &>();
        auto blank = [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        };
        while (!s.empty() && blank(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && blank(s.back()))
            s.remove_suffix(1);
        bool negative = false;
        // The sign is taken off by hand because from_chars accepts no plus sign, and no minus for
        // an unsigned type. A second sign, as in "+-5", therefore fails below.
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
            negative = s.front() == '-';
            s.remove_prefix(1);
        }
        if (s.empty())
            return std::nullopt;
        unsigned long long magnitude = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
        // The number must reach the end of the text: "12" passes, while "1.5" stops at the point
        // and "12 3" at the blank, and both fail.
        if (ec != std::errc() || ptr != s.data() + s.size())
            return std::nullopt;
        // With the magnitude held to the largest long long, the negation below cannot overflow.
        if (magnitude > (unsigned long long)std::numeric_limits<long long>::max())
            return std::nullopt;
        const auto v = static_cast<long long>(magnitude);
        return negative ? -v : v;
    }
    default:
        return std::nullopt;
    }
}
