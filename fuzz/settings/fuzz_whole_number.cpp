#include "fuzz_support.h"
#include "json_layout.h"

#include <charconv>
#include <cmath>
#include <cstring>

// The truth and whole-number conversion of any JSON value, checked against a plain reading of
// their rules, and the layout's number form: doubles read back exactly.

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A decimal whole number, optionally signed, surrounded by blanks, within long long.
std::optional<long long> reference_text_int(std::string_view s)
{
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    std::string digits(s);
    if (digits.empty())
        return std::nullopt;
    size_t at = digits[0] == '+' || digits[0] == '-' ? 1 : 0;
    if (at == digits.size())
        return std::nullopt;
    for (size_t i = at; i < digits.size(); ++i)
        if (digits[i] < '0' || digits[i] > '9')
            return std::nullopt;
    if (digits[0] == '+')
        digits.erase(0, 1);
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || ptr != digits.data() + digits.size())
        return std::nullopt;
    return v;
}

void check_value(const Json &v)
{
    const std::optional<long long> n = json_to_int(v);
    switch (v.type()) {
    case Json::value_t::boolean:
        FUZZ_CHECK(n == (v.get<bool>() ? 1 : 0));
        FUZZ_CHECK(json_truth(v) == v.get<bool>());
        break;
    case Json::value_t::number_integer:
        FUZZ_CHECK(n == v.get<std::int64_t>());
        FUZZ_CHECK(json_truth(v) == (v.get<std::int64_t>() != 0));
        break;
    case Json::value_t::number_unsigned:
        if (v.get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
            FUZZ_CHECK(n == (long long)v.get<std::uint64_t>());
        FUZZ_CHECK(json_truth(v) == (v.get<std::uint64_t>() != 0));
        break;
    case Json::value_t::number_float: {
        const double d = v.get<double>();
        if (n)
            FUZZ_CHECK(double(*n) == std::trunc(d));
        else
            FUZZ_CHECK(std::fabs(d) > 9e18);
        FUZZ_CHECK(json_truth(v) == (d != 0.0));
        break;
    }
    case Json::value_t::string:
        FUZZ_CHECK(n == reference_text_int(v.get_ref<const std::string &>()));
        FUZZ_CHECK(json_truth(v) == !v.get_ref<const std::string &>().empty());
        break;
    default:
        FUZZ_CHECK(!n);
        FUZZ_CHECK(json_truth(v) == !(v.is_null() || v.empty()));
        for (const Json &child : v)
            check_value(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // The same bytes as a text value, so every byte sequence meets the text rule.
    check_value(Json(std::string(text)));
    if (const JsonParseResult parsed = parse_json(text); parsed.value)
        check_value(*parsed.value);

    // Eight bytes as a double: finite ones are written so that they read back exactly.
    if (size >= 8) {
        double d;
        std::memcpy(&d, data, sizeof d);
        if (std::isfinite(d)) {
            const std::string s = format_json_double(d);
            FUZZ_CHECK(std::strtod(s.c_str(), nullptr) == d);
            const bool exponent = s.find('e') != std::string::npos;
            FUZZ_CHECK(exponent || s.find('.') != std::string::npos);
            const double a = std::fabs(d);
            if (a != 0.0)
                FUZZ_CHECK(exponent == (a < 1e-4 || a >= 1e16));
            const JsonParseResult back = parse_json(s);
            FUZZ_CHECK(back.value && back.value->is_number_float() &&
                       back.value->get<double>() == d);
        }
    }
    return 0;
}
