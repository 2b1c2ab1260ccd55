#include "date_time.h"
#include "fuzz_support.h"

// The ISO 8601 reader on any text: a date it accepts is a real calendar date and time, and its
// written form reads back as the same date and time and is written again unchanged.

namespace {

int days_in_month(int year, int month)
{
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::optional<DateTime> dt = DateTime::parse_iso(text);
    if (!dt)
        return 0;
    FUZZ_CHECK(dt->month >= 1 && dt->month <= 12);
    FUZZ_CHECK(dt->day >= 1 && dt->day <= days_in_month(dt->year, dt->month));
    FUZZ_CHECK(dt->hour >= 0 && dt->hour <= 23);
    FUZZ_CHECK(dt->minute >= 0 && dt->minute <= 59);
    FUZZ_CHECK(dt->second >= 0 && dt->second <= 59);
    FUZZ_CHECK(dt->microsecond >= 0 && dt->microsecond <= 999999);
    if (dt->offset_seconds)
        FUZZ_CHECK(*dt->offset_seconds > -86400 && *dt->offset_seconds < 86400);

    const std::string written = dt->iso();
    const std::optional<DateTime> back = DateTime::parse_iso(written);
    FUZZ_CHECK(back && *back == *dt);
    FUZZ_CHECK(back->iso() == written);
    (void)dt->short_text();
    return 0;
}
