#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

// A calendar date and wall-clock time to the microsecond, optionally with the UTC offset it
// was read with. Local times the program makes carry no offset. QDateTime stops at
// milliseconds, which would change a record's creation text on every save.
struct DateTime
{
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    std::optional<int> offset_seconds; // east of UTC; empty for local time

    bool operator==(const DateTime &other) const = default;

    // The current local date and time.
    static DateTime now();

    // Reads an ISO 8601 date or date and time: extended or basic form, calendar, week or
    // ordinal dates, "T", "t" or a blank before the time, minutes and seconds optional, a
    // fraction of any length (cut to microseconds), and Z or a +HH[:MM] offset. A date
    // alone is midnight. Anything else gives nothing.
    static std::optional<DateTime> parse_iso(std::string_view text);

    // YYYY-MM-DDTHH:MM:SS, then .ffffff when the microseconds are not zero, then the offset
    // as +HH:MM when there is one.
    std::string iso() const;

    // DD/MM/YYYY HH:MM, the table's short form.
    QString short_text() const;
};
