#include "fuzz_support.h"
#include "hex_id.h"
#include "pedal_profiles.h"

#include <QStringView>

// The USB id typed in the settings dialog, as any text: the parse agrees with a plain reading
// of its rule, and every id it gives is shown as a text that parses back to that id.

namespace {

std::optional<long long> reference_parse(const QString &text)
{
    QString s = text.trimmed();
    bool negative = false;
    if (s.startsWith(u'+') || s.startsWith(u'-')) {
        negative = s.startsWith(u'-');
        s.remove(0, 1);
    }
    if (s.startsWith(QLatin1String("0x")) || s.startsWith(QLatin1String("0X")))
        s.remove(0, 2);
    if (s.isEmpty())
        return std::nullopt;
    // Leading zeros aside, a long long holds at most 16 hexadecimal digits, 7 at the top.
    QString digits = s;
    while (digits.size() > 1 && digits.front() == u'0')
        digits.remove(0, 1);
    for (QChar c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    if (digits.size() > 16 || (digits.size() == 16 && digits.front() > u'7'))
        return std::nullopt;
    bool ok = false;
    const qulonglong v = digits.toULongLong(&ok, 16);
    FUZZ_CHECK(ok);
    return negative ? -(long long)v : (long long)v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<long long> id = parse_hex_id(text);
    FUZZ_CHECK(id == reference_parse(text));
    if (id) {
        const QString shown = hex_id_text(*id);
        FUZZ_CHECK(parse_hex_id(shown) == id);
        FUZZ_CHECK(shown == shown.toLower());
        FUZZ_CHECK(shown.startsWith(QLatin1String("0x")) || shown.startsWith(QLatin1String("-0x")));
    }
    return 0;
}
