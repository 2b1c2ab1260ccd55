/*
 * Reads and writes dates in ISO 8601 form and supplies the current local time. Parsing moves one
 * Cursor through the text: the date, then optionally a separator, the time and the offset, with
 * anything left over refused. Calendar, week and ordinal dates all become a count of days since
 * 1970-01-01, which is turned back into year, month and day. The text written by iso() for a
 * parsed value can be read again by parse_iso().
 */
#include "date_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

namespace {

// Days since 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
long long days_from_civil(long long y, int m, int d)
{
    // The year is counted from March, so the leap day comes last and the month lengths follow one
    // formula. For 1970-01-01 the year becomes 1969, era 4, year of era 369, day of year 306 and
    // day of era 135080; 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of days_from_civil(). Day 0 gives era 4, day of era 135080, year 369 and day 306, hence
// month index 10, which is January of the next civil year: 1970-01-01.
void civil_from_days(long long z, int &y, int &m, int &d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

bool is_leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m)
{
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : DAYS[m - 1];
}

// 1 for Monday ... 7 for Sunday.
int iso_weekday(long long days)
{
    // Day 0 was a Thursday: (0 + 7 + 3) % 7 + 1 is 4. The added 7 keeps days before 1970 positive,
    // so day -1 gives 3, a Wednesday.
    return int(((days % 7) + 7 + 3) % 7) + 1;
}

// A year has 53 ISO weeks when it starts on a Thursday, or on a Wednesday in a leap year, as 2020
// did.
bool has_53_weeks(int y)
{
    const int jan1 = iso_weekday(days_from_civil(y, 1, 1));
    return jan1 == 4 || (jan1 == 3 && is_leap(y));
}

// Holds a view, so the text must outlive it. A failed read is not rewound: digits() may already
// have passed some digits, and the callers then give up on the whole text.
class Cursor
{
public:
    explicit Cursor(std::string_view s) : _s(s) {}
    bool at_end() const { return _i >= _s.size(); }
    char peek() const { return at_end() ? '\0' : _s[_i]; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++_i;
        return true;
    }
    bool is_digit() const { return peek() >= '0' && peek() <= '9'; }
    // Exactly n digits.
    bool digits(int n, int &out)
    {
        int v = 0;
        for (int k = 0; k < n; ++k) {
            if (!is_digit())
                return false;
            v = v * 10 + (peek() - '0');
            ++_i;
        }
        out = v;
        return true;
    }
    int count_digits() const
    {
        size_t j = _i;
        while (j < _s.size() && _s[j] >= '0' && _s[j] <= '9')
            ++j;
        return int(j - _i);
    }

private:
    std::string_view _s;
    size_t _i = 0;
};

bool parse_date(Cursor &c, DateTime &dt)
{
    int year = 0;
    if (!c.digits(4, year) || year < 1)
        return false;
    // The first dash decides for the rest of the date: 2024-02-29 and 20240229 are read, 2024-0229
    // and 202402-29 are refused.
    const bool extended = c.take('-');
    long long days = 0;
    if (c.take('W')) {
        int week = 0, weekday = 1;
        if (!c.digits(2, week))
            return false;
        // The weekday may be left out and is then Monday.
        if (extended ? c.take('-') : c.is_digit()) {
            if (!c.digits(1, weekday))
                return false;
        }
        if (week < 1 || week > (has_53_weeks(year) ? 53 : 52) || weekday < 1 || weekday > 7)
            return false;
        // January 4 is always in week 1, so its Monday starts the count. 2020-W53-5 starts from
        // 2019-12-30, adds 364 + 4 days and gives 2021-01-01.
        const long long jan4 = days_from_civil(year, 1, 4);
        const long long monday1 = jan4 - (iso_weekday(jan4) - 1);
        days = monday1 + (week - 1) * 7 + (weekday - 1);
    } else {
        const int run = c.count_digits();
        // Exactly three digits are a day of the year: 2024-060 is February 29. Four digits are
        // month and day.
        if (run == 3 && (extended || c.count_digits() == 3)) {
            int ordinal = 0;
            c.digits(3, ordinal);
            if (ordinal < 1 || ordinal > (is_leap(year) ? 366 : 365))
                return false;
            days = days_from_civil(year, 1, 1) + ordinal - 1;
        } else {
            int month = 0, day = 0;
            if (!c.digits(2, month))
                return false;
            if (extended && !c.take('-'))
                return false;
            if (!c.digits(2, day))
                return false;
            if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
                return false;
            days = days_from_civil(year, month, day);
        }
    }
    civil_from_days(days, dt.year, dt.month, dt.day);
    // A week date can fall in the next year: 9999-W52-7 is January 2 of 10000 and is refused.
    return dt.year >= 1 && dt.year <= 9999;
}

// Without a point or comma the field is left alone. Digits after the sixth are read but dropped,
// and short fractions are filled up: .5 gives 500000, .1234567 gives 123456.
bool parse_fraction(Cursor &c, int &micro)
{
    if (!c.take('.') && !c.take(','))
        return true;
    if (!c.is_digit())
        return false;
    int value = 0, kept = 0;
    while (c.is_digit()) {
        if (kept < 6) {
            value = value * 10 + (c.peek() - '0');
            ++kept;
        }
        int ignored = 0;
        c.digits(1, ignored);
    }
    while (kept < 6) {
        value *= 10;
        ++kept;
    }
    micro = value;
    return true;
}

bool parse_time(Cursor &c, DateTime &dt)
{
    if (!c.digits(2, dt.hour))
        return false;
    if (c.take(':')) {
        if (!c.digits(2, dt.minute))
            return false;
        if (c.take(':')) {
            if (!c.digits(2, dt.second) || !parse_fraction(c, dt.microsecond))
                return false;
        }
    } else if (c.is_digit()) {
        if (!c.digits(2, dt.minute))
            return false;
        if (c.is_digit()) {
            if (!c.digits(2, dt.second) || !parse_fraction(c, dt.microsecond))
                return false;
        }
    }
    // Checked once for all forms, so 24:00 and a second of 60 are refused.
    return dt.hour <= 23 && dt.minute <= 59 && dt.second <= 59;
}

// Text that ends here leaves the offset unset, which differs from Z, stored as 0. -05:30 gives
// -19800.
bool parse_offset(Cursor &c, DateTime &dt)
{
    if (c.at_end())
        return true;
    if (c.take('Z') || c.take('z')) {
        dt.offset_seconds = 0;
        return true;
    }
    int sign = 0;
    if (c.take('+'))
        sign = 1;
    else if (c.take('-'))
        sign = -1;
    else
        return false;
    int h = 0, m = 0, s = 0;
    if (!c.digits(2, h))
        return false;
    if (c.take(':')) {
        if (!c.digits(2, m))
            return false;
        if (c.take(':') && !c.digits(2, s))
            return false;
    } else if (c.is_digit()) {
        if (!c.digits(2, m))
            return false;
        if (c.is_digit() && !c.digits(2, s))
            return false;
    }
    if (h > 23 || m > 59 || s > 59)
        return false;
    dt.offset_seconds = sign * (h * 3600 + m * 60 + s);
    return true;
}

} // namespace

DateTime DateTime::now()
{
    using namespace std::chrono;
    const long long us =
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    long long secs = us / 1000000;
    long long micro = us % 1000000;
    // Division rounds toward zero, so a clock before 1970 can leave a negative rest: -1
    // microsecond becomes second -1 and 999999.
    if (micro < 0) {
        micro += 1000000;
        --secs;
    }
    // A folder scan makes thousands of records within the same second; the calendar
    // conversion of that second is done once.
    thread_local long long cached_secs = std::numeric_limits<long long>::min();
    thread_local std::tm tm{};
    if (secs != cached_secs) {
        const std::time_t t = static_cast<std::time_t>(secs);
#ifdef _WIN32
        localtime_s(&tm, &t);
#else
        localtime_r(&t, &tm);
#endif
        cached_secs = secs;
    }
    DateTime dt;
    dt.year = tm.tm_year + 1900;
    dt.month = tm.tm_mon + 1;
    dt.day = tm.tm_mday;
    dt.hour = tm.tm_hour;
    dt.minute = tm.tm_min;
    // A leap second shows as :60 on some systems; the text form stops at :59.
    dt.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    dt.microsecond = int(micro);
    return dt;
}

std::optional<DateTime> DateTime::parse_iso(std::string_view text)
{
    Cursor c(text);
    DateTime dt;
    if (!parse_date(c, dt))
        return std::nullopt;
    if (c.at_end())
        return dt;
    if (!c.take('T') && !c.take('t') && !c.take(' '))
        return std::nullopt;
    // The final at_end() refuses trailing characters that the parsers stopped at, such as the 15
    // in +05:3015.
    if (!parse_time(c, dt) || !parse_offset(c, dt) || !c.at_end())
        return std::nullopt;
    return dt;
}

std::string DateTime::iso() const
{
    char buf[64];
    int n = 0;
    std::string out;
    // The fixed positions below hold only if no field needs more digits than its slot; other
    // values go through snprintf.
    auto two = [](int v) { return v >= 0 && v <= 99; };
    if (year >= 0 && year <= 9999 && two(month) && two(day) && two(hour) && two(minute) &&
        two(second) && microsecond >= 0 && microsecond <= 999999) {
        // Digit by digit: a list save writes two of these a record, and printf was most of it.
        auto put = [&buf](int at, int value, int digits) {
            // Fills from the right, so leading zeros come by themselves: 42 microseconds are
            // written as 000042 in places 20 to 25.
            for (int k = digits - 1; k >= 0; --k, value /= 10)
                buf[at + k] = char('0' + value % 10);
        };
        put(0, year, 4);
        buf[4] = '-';
        put(5, month, 2);
        buf[7] = '-';
        put(8, day, 2);
        buf[10] = 'T';
        put(11, hour, 2);
        buf[13] = ':';
        put(14, minute, 2);
        buf[16] = ':';
        put(17, second, 2);
        n = 19;
        if (microsecond != 0) {
            buf[19] = '.';
            put(20, microsecond, 6);
            n = 26;
        }
        out.assign(buf, size_t(n));
    } else {
        n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                          minute, second);
        out.assign(buf, size_t(n));
        if (microsecond != 0) {
            n = std::snprintf(buf, sizeof buf, ".%06d", microsecond);
            out.append(buf, size_t(n));
        }
    }
    if (offset_seconds) {
        const int off = *offset_seconds;
        // The sign is split off first so that hours and minutes divide cleanly: -19800 gives 5 and
        // 30, written -05:30.
        const int a = off < 0 ? -off : off;
        n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", off < 0 ? '-' : '+', a / 3600,
                          (a / 60) % 60);
        out.append(buf, size_t(n));
        // Offsets with seconds are rare but must survive a save.
        if (a % 60 != 0) {
            n = std::snprintf(buf, sizeof buf, ":%02d", a % 60);
            out.append(buf, size_t(n));
        }
    }
    return out;
}

// Day first and without seconds or offset, so this text is for display and parse_iso() does not
// read it.
QString DateTime::short_text() const
{
    char buf[48];
    const int n =
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d", day, month, year, hour, minute);
    return QString::fromLatin1(buf, n);
}
