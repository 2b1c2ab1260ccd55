/*
 * Converts file names between raw bytes, the text form used in memory, the text stored in JSON and
 * a path that can be opened. Decoding gives each byte of invalid UTF-8 a lone low surrogate, which
 * valid UTF-8 cannot produce, and encoding maps it back to that byte. The display, storage and
 * opening functions all ask holds_raw_bytes first and leave ordinary paths in plain form. Only
 * OpenablePath has state: the descriptor that backs the path it last handed out.
 */
#include "native_path.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char16_t ESCAPE_BASE = 0xDC00;
constexpr std::string_view FILE_URL_PREFIX = "file://";

// Length of the valid UTF-8 sequence at `i` and its code point, or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are not).
int utf8_sequence(QByteArrayView s, qsizetype i, char32_t *cp)
{
    // Requires i to be inside s. On failure cp is left untouched.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    int len = 0;
    char32_t v = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        v = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        v = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        v = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits. Example: E2 82 AC starts with 2, becomes 0x82 and
        // then 0x20AC.
        v = (v << 6) | (b & 0x3F);
    }
    // Surrogates must fail here: if they decoded as characters, their code units could be mistaken
    // for escaped bytes and would turn back into different bytes.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return len;
}

void append_utf8(QByteArray &out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

// Meaningful only for a unit that is not the second half of a surrogate pair, so callers step over
// pairs first.
bool is_escaped_byte(char16_t u)
{
    return u >= ESCAPE_BASE + 0x80 && u <= ESCAPE_BASE + 0xFF;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Joins all bytes with OR, so the top bit is set in the result if any byte has it. Empty input
// counts as ASCII.
bool is_ascii(QByteArrayView bytes)
{
    unsigned char any = 0;
    for (const char c : bytes)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

bool is_ascii(const QString &text)
{
    char16_t any = 0;
    for (const QChar c : text)
        any |= c.unicode();
    return any < 0x80;
}

} // namespace

QString path_from_bytes(QByteArrayView bytes)
{
    // Most names are ASCII: those need no decoding character by character.
    if (is_ascii(bytes))
        return QString::fromLatin1(bytes);
    QString out;
    // Enough for the whole result, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const int len = utf8_sequence(bytes, i, &cp);
        if (len == 0) {
            // Only bytes from 0x80 up get here, as ASCII decodes by itself. Example: a lone E9
            // becomes U+DCE9. Decoding goes on at the very next byte, so each bad byte gets its
            // own unit.
            out.append(QChar(char16_t(ESCAPE_BASE + static_cast<unsigned char>(bytes[i]))));
            ++i;
            continue;
        }
        if (cp < 0x10000) {
            out.append(QChar(char16_t(cp)));
        } else {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        }
        i += len;
    }
    return out;
}

QByteArray path_to_bytes(const QString &path)
{
    if (is_ascii(path))
        return path.toLatin1();
    QByteArray out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        // Pairs must be tested before escaped bytes, because the low half of a real character may
        // lie in the same range: U+10080 is the pair D800 DC80, and its second half would
        // otherwise be written as the byte 80.
        if (QChar::isHighSurrogate(u) && i + 1 < path.size() &&
            QChar::isLowSurrogate(path[i + 1].unicode())) {
            append_utf8(out, QChar::surrogateToUcs4(u, path[i + 1].unicode()));
            ++i;
        } else if (is_escaped_byte(u)) {
            out.append(char(u - ESCAPE_BASE));
        } else if (QChar::isSurrogate(u)) {
            // path_from_bytes does not produce such a surrogate, but a text from elsewhere may. It
            // has no UTF-8 form, so this one case does not survive the round trip.
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

bool holds_raw_bytes(const QString &path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        // Steps over real pairs exactly as path_to_bytes does; the two must agree on which units
        // are escaped bytes.
        if (QChar::isHighSurrogate(u) && i + 1 < path.size() &&
            QChar::isLowSurrogate(path[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (is_escaped_byte(u))
            return true;
    }
    return false;
}

QString path_for_display(const QString &path)
{
    if (!holds_raw_bytes(path))
        return path;
    // Goes back to the raw bytes and lets the UTF-8 decoder put its replacement character where
    // they are invalid. The result is for showing only, since the original bytes cannot be
    // recovered from it.
    return QString::fromUtf8(path_to_bytes(path));
}

std::string path_to_stored_text(const QString &path)
{
    const QByteArray bytes = path_to_bytes(path);
    if (!holds_raw_bytes(path))
        return bytes.toStdString();
    static const char *const HEX = "0123456789ABCDEF";
    std::string out(FILE_URL_PREFIX);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // The percent sign is not among the plain characters, so one in the name becomes %25 and
        // is not taken for an escape on reading.
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                           (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~' ||
                           b == '/';
        if (plain) {
            out.push_back(char(b));
        } else {
            out.push_back('%');
            out.push_back(HEX[b >> 4]);
            out.push_back(HEX[b & 0x0F]);
        }
    }
    return out;
}

std::optional<QString> path_from_stored_text(std::string_view text)
{
    // An absolute path never starts with the URL's scheme; anything else is a path as it is.
    if (text.substr(0, FILE_URL_PREFIX.size()) != FILE_URL_PREFIX)
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    std::string_view rest = text.substr(FILE_URL_PREFIX.size());
    // Only local files: an empty host or "localhost".
    if (rest.substr(0, 9) == "localhost")
        rest.remove_prefix(9);
    // After the optional localhost the path itself must begin, so any other host is refused, as is
    // localhostx.
    if (rest.empty() || rest.front() != '/')
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(qsizetype(rest.size()));
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            bytes.append(rest[i]);
            continue;
        }
        // Two digits must follow the percent sign; without this check a text ending in %4 would be
        // read past its end.
        if (i + 2 >= rest.size())
            return std::nullopt;
        const int hi = hex_value(rest[i + 1]);
        const int lo = hex_value(rest[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.append(char(hi * 16 + lo));
        i += 2;
    }
    // A file name cannot hold a zero byte; the C calls that take the path would stop there and
    // name another file.
    if (bytes.contains('\0'))
        return std::nullopt;
    // Decodes the bytes like a name from the file system, so invalid ones return as the same lone
    // surrogates that path_to_stored_text started from.
    return path_from_bytes(bytes);
}

OpenablePath::~OpenablePath()
{
    _release();
}

void OpenablePath::_release()
{
    if (_fd >= 0)
        ::close(_fd);
    // Marks the descriptor as closed. Without it a second release could close an unrelated file
    // that has been given the same number.
    _fd = -1;
}

// Closes the previous descriptor first, even when the new path needs none, so a /proc path
// returned earlier must no longer be in use. The returned path also refers to the process that
// opens it and means nothing to another one.
QString OpenablePath::for_path(const QString &path)
{
    _release();
    if (!holds_raw_bytes(path))
        return path;
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO, and O_CLOEXEC
    // keeps the descriptor out of programs started later.
    _fd = ::open(path_to_bytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (_fd < 0)
        return path_for_display(path); // gone meanwhile: the player reports it as for any path
    return QStringLiteral("/proc/self/fd/%1").arg(_fd);
}
