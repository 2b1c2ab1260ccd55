/*
 * Pins down which ISO 8601 texts DateTime reads, which it refuses, and the one form it writes
 * back. A table of texts drives the main test: QTest calls the `_data` function first, then runs
 * the test once per row. Accepted texts are also written and read a second time, so the written
 * form has to be stable. Two further tests cover the current time and the short display text.
 */
#include "date_time.h"

#include <QTest>

class TestDateTime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_and_write_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written"); // empty: refused

        QTest::newRow("microseconds kept") << "2026-03-05T14:07:09.123456"
                                           << "2026-03-05T14:07:09.123456";
        QTest::newRow("zero microseconds not written") << "2026-03-05T14:07:09.000000"
                                                       << "2026-03-05T14:07:09";
        QTest::newRow("date alone is midnight") << "2026-03-05"
                                                << "2026-03-05T00:00:00";
        QTest::newRow("blank for T, no seconds") << "2026-03-05 14:07"
                                                 << "2026-03-05T14:07:00";
        QTest::newRow("hours only") << "2026-03-05T14"
                                    << "2026-03-05T14:00:00";
        // Digits past the sixth are dropped, not rounded: rounding .1234567891 would give .123457.
        QTest::newRow("long fraction cut") << "2026-03-05T14:07:09.1234567891"
                                           << "2026-03-05T14:07:09.123456";
        // A fraction counts as decimal digits, so .5 is 500000 microseconds, not 5.
        QTest::newRow("short fraction") << "2026-03-05T14:07:09.5"
                                        << "2026-03-05T14:07:09.500000";
        QTest::newRow("comma fraction") << "2026-03-05T14:07:09,25"
                                        << "2026-03-05T14:07:09.250000";
        QTest::newRow("Z offset") << "2026-03-05T14:07:09Z"
                                  << "2026-03-05T14:07:09+00:00";
        QTest::newRow("plus offset") << "2026-03-05T14:07:09.000001+01:00"
                                     << "2026-03-05T14:07:09.000001+01:00";
        QTest::newRow("basic minus offset") << "2026-03-05T14:07:09-0530"
                                            << "2026-03-05T14:07:09-05:30";
        // An offset may follow the minutes directly, with the seconds left out.
        QTest::newRow("hour offset") << "2026-03-05T14:07+02"
                                     << "2026-03-05T14:07:00+02:00";
        QTest::newRow("basic form") << "20260305T140709"
                                    << "2026-03-05T14:07:09";
        // 1 January 2026 is a Thursday, so week 1 starts on Monday 29 December 2025. Week 10
        // starts 63 days later, on 2 March, and its day 4 is Thursday 5 March.
        QTest::newRow("week date") << "2026-W10-4"
                                   << "2026-03-05T00:00:00";
        QTest::newRow("week date, basic") << "2026W104T08:00"
                                          << "2026-03-05T08:00:00";
        // 2026 starts on a Thursday and so has 53 ISO weeks; the last begins 364 days after 29
        // December 2025.
        QTest::newRow("week 53 of a long year") << "2026-W53-1"
                                                << "2026-12-28T00:00:00";
        // January and February take 59 days, so day 64 is 5 March.
        QTest::newRow("ordinal date") << "2026-064"
                                      << "2026-03-05T00:00:00";
        QTest::newRow("leap day") << "2024-02-29T23:59:59"
                                  << "2024-02-29T23:59:59";

        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("words") << "hier"
                               << "";
        QTest::newRow("month 13") << "2026-13-01"
                                  << "";
        QTest::newRow("29 February of a common year") << "2026-02-29"
                                                      << "";
        // Hour 24 is refused rather than read as midnight of the next day.
        QTest::newRow("hour 24") << "2026-03-05T24:00"
                                 << "";
        QTest::newRow("second 60") << "2026-03-05T14:07:60"
                                   << "";
        QTest::newRow("nothing after T") << "2026-03-05T"
                                         << "";
        QTest::newRow("other separator") << "2026-03-05X14:07"
                                         << "";
        QTest::newRow("one-digit month") << "2026-3-5"
                                         << "";
        QTest::newRow("offset too large") << "2026-03-05T14:07:09+25:00"
                                          << "";
        QTest::newRow("trailing blank") << "2026-03-05T14:07:09 "
                                        << "";
        QTest::newRow("day first") << "05/03/2026 14:07"
                                   << "";
        QTest::newRow("dot without digits") << "2026-03-05T14:07:09."
                                            << "";
        // 2025 has 52 ISO weeks; the text must not slide into week 1 of 2026.
        QTest::newRow("week 53 of a short year") << "2025-W53"
                                                 << "";
        QTest::newRow("year zero") << "0000-01-01"
                                   << "";
        // An offset needs a time before it, although a date alone is otherwise read as midnight.
        QTest::newRow("offset on a date alone") << "2026-03-05Z"
                                                << "";
    }

    void parse_and_write()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const auto dt = DateTime::parse_iso(text.toStdString());
        // An empty `written` marks a text that must give no value at all, not a default date.
        if (written.isEmpty()) {
            QVERIFY(!dt);
            return;
        }
        QVERIFY(dt);
        QCOMPARE(QString::fromStdString(dt->iso()), written);
        // Written and read again, nothing moves.
        const auto again = DateTime::parse_iso(dt->iso());
        QVERIFY(again);
        // Compares the values too, so a field that the written text failed to carry would show up
        // here.
        QCOMPARE(*again, *dt);
    }

    void now_round_trips_to_the_microsecond()
    {
        const DateTime now = DateTime::now();
        const auto back = DateTime::parse_iso(now.iso());
        QVERIFY(back);
        QCOMPARE(*back, now);
        // The current time carries no offset, so its text ends after the seconds or the fraction.
        QVERIFY(!now.offset_seconds);
    }

    void short_text_is_day_first()
    {
        // One microsecond before 04:08, so a display that rounded would show the wrong minute; the
        // hour below 10 checks the leading zero.
        const auto dt = DateTime::parse_iso("2026-03-05T04:07:59.999999");
        QVERIFY(dt);
        QCOMPARE(dt->short_text(), QStringLiteral("05/03/2026 04:07"));
    }
};

// Runs with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(TestDateTime)
#include "test_date_time.moc"
