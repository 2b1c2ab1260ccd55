#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

// What every fuzz target shares: a scratch folder of its own and a check that stops the run
// with a message, so a broken property shows up as a crash libFuzzer keeps the input of.

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// A scratch folder removed when the process ends normally; in memory where the system offers
// one, since every save is flushed to disk.
inline const QString &fuzz_scratch_dir()
{
    static const QString dir = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                       : QDir::tempPath();
        QByteArray tmpl = base.toLocal8Bit() + "/quillory-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(tmpl.data()) != nullptr);
        const QString path = QString::fromLocal8Bit(tmpl);
        static struct Remove
        {
            QString path;
            ~Remove() { QDir(path).removeRecursively(); }
        } remove{path};
        return path;
    }();
    return dir;
}

// A folder of its own for one input, inside the scratch folder, removed with the object: what
// one input leaves behind (files set aside, backups) never meets the next.
class FuzzInputDir
{
public:
    FuzzInputDir()
    {
        QByteArray tmpl = fuzz_scratch_dir().toLocal8Bit() + "/input-XXXXXX";
        FUZZ_CHECK(::mkdtemp(tmpl.data()) != nullptr);
        _path = QString::fromLocal8Bit(tmpl);
    }
    ~FuzzInputDir() { QDir(_path).removeRecursively(); }
    FuzzInputDir(const FuzzInputDir &) = delete;
    FuzzInputDir &operator=(const FuzzInputDir &) = delete;
    const QString &path() const { return _path; }

private:
    QString _path;
};

inline void fuzz_write_file(const QString &path, const std::uint8_t *data, size_t size)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
}

inline QByteArray fuzz_read_file(const QString &path)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Whether `text` is laid out as the program writes its JSON files: two-space indentation that
// follows the nesting, one member or element per line, a comma on every line but the last of
// its container, no trailing blank, no final line break, and texts escaped only where
// required (\" \\ \b \f \n \r \t, other controls as lower-case \u00xx).
inline bool fuzz_layout_ok(std::string_view text, std::string_view newline = "\n")
{
    if (text.empty() || text.substr(0, 3) == "\xEF\xBB\xBF")
        return false;
    if (text.size() >= newline.size() && text.substr(text.size() - newline.size()) == newline)
        return false;
    // Split into lines, checking the escapes of texts on the way.
    std::vector<std::string_view> lines;
    size_t start = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (in_string) {
            if (c < 0x20)
                return false;
            if (c == '"') {
                in_string = false;
            } else if (c == '\\') {
                if (i + 1 >= text.size())
                    return false;
                const char e = text[++i];
                if (e == 'u') {
                    if (i + 4 >= text.size())
                        return false;
                    const std::string_view hex = text.substr(i + 1, 4);
                    for (char h : hex)
                        if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f')))
                            return false;
                    const long v = std::strtol(std::string(hex).c_str(), nullptr, 16);
                    if (v >= 0x20 || v == 0x08 || v == 0x09 || v == 0x0a || v == 0x0c || v == 0x0d)
                        return false;
                    i += 4;
                } else if (std::string_view("\"\\bfnrt").find(e) == std::string_view::npos) {
                    return false;
                }
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (text.substr(i, newline.size()) == newline) {
            lines.push_back(text.substr(start, i - start));
            i += newline.size() - 1;
            start = i + 1;
        } else if (c < 0x20 && c != ' ') {
            return false;
        }
    }
    if (in_string)
        return false;
    lines.push_back(text.substr(start));

    size_t depth = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
        std::string_view line = lines[n];
        if (line.empty() || line.back() == ' ')
            return false;
        const size_t indent = line.find_first_not_of(' ');
        std::string_view body = line.substr(indent);
        const bool closer = body == "}" || body == "]" || body == "}," || body == "],";
        if (closer) {
            if (depth == 0)
                return false;
            --depth;
        }
        if (indent != 2 * depth)
            return false;
        const bool comma = body.back() == ',';
        if (comma)
            body.remove_suffix(1);
        if (body.empty())
            return false;
        if (body.back() == '{' || body.back() == '[')
            ++depth;
        // A comma exactly when another member or element of the same container follows.
        const bool next_closes = n + 1 < lines.size() && [&] {
            std::string_view next = lines[n + 1];
            next.remove_prefix(std::min(next.size(), next.find_first_not_of(' ')));
            return !next.empty() && (next.front() == '}' || next.front() == ']');
        }();
        const bool opens = body.back() == '{' || body.back() == '[';
        if (!opens && n + 1 < lines.size() && comma == next_closes)
            return false;
        if (opens && comma)
            return false;
        if (n + 1 == lines.size() && comma)
            return false;
    }
    return depth == 0;
}
