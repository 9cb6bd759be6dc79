/*
 * Tests ZTDateTime through its parse, format, day-number and clock methods, with a DateOrderPin
 * built in each scope where a day-first or month-first reading changes the result. Parse cases run
 * under both orders, and each reading has its own expected fields. Format cases check a canonical
 * form and a local form. Day-number tests walk millions of consecutive days and check calendar
 * succession and year zero. Round-trip tests format each day of years 1 to 9999 and parse it back,
 * and setNow is compared with gmtime_r and localtime_r under a forced time zone.
 */
#include "ztdb/util/ztdatetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "date_order_pin.h"

namespace {

struct ExpectedDate {
    bool valid;
    int32_t year, month, day, hour, minute, second;
};

// The parse result must match e.valid; fields are compared only when both the expectation and the
// parsed object are valid, so a failed parse reports once instead of six field mismatches.
void expectParse(const char* text, bool dayFirst, const ExpectedDate& e) {
    DateOrderPin pin(dayFirst);
    ZTDateTime d;
    EXPECT_EQ(d.parse(text), e.valid) << text << (dayFirst ? " (day first)" : " (month first)");
    if (!e.valid || !d.valid) return;
    EXPECT_EQ(d.year, e.year) << text;
    EXPECT_EQ(d.month, e.month) << text;
    EXPECT_EQ(d.day, e.day) << text;
    EXPECT_EQ(d.hour, e.hour) << text;
    EXPECT_EQ(d.minute, e.minute) << text;
    EXPECT_EQ(d.second, e.second) << text;
}

// Only the false flag matters here, since expectParse never reads the fields of an invalid
// expectation.
const ExpectedDate kInvalid = {false, 0, 0, 0, 0, 0, 0};

TEST(ZTDateTimeTest, ParseUnderBothOrders) {
    // The table pins these rules. Two-digit years 00 to 30 land in the 2000s and 31 to 99 in the
    // 1900s, so "03" gives 2003, "30" gives 2030 and "31" gives 1931. "AD" and "BC" need a
    // following space, and BC gives a negative year. The hour must be below 24 and the second
    // below 60. "xx" months and days give 0 only after a year. Trailing blanks are accepted, but
    // trailing words are not.
    struct Case {
        const char* text;
        ExpectedDate dayFirst, monthFirst;
    } cases[] = {
        {"1/2/2003", {true, 2003, 2, 1, 0, 0, 0}, {true, 2003, 1, 2, 0, 0, 0}},
        {"2003/2/1", {true, 2003, 2, 1, 0, 0, 0}, {true, 2003, 2, 1, 0, 0, 0}},
        {"1/2/03", {true, 2003, 2, 1, 0, 0, 0}, {true, 2003, 1, 2, 0, 0, 0}},
        {"1/2/45", {true, 1945, 2, 1, 0, 0, 0}, {true, 1945, 1, 2, 0, 0, 0}},
        {"1/2/30", {true, 2030, 2, 1, 0, 0, 0}, {true, 2030, 1, 2, 0, 0, 0}},
        {"1/2/31", {true, 1931, 2, 1, 0, 0, 0}, {true, 1931, 1, 2, 0, 0, 0}},
        {"AD 45/2/1", {true, 45, 2, 1, 0, 0, 0}, {true, 45, 2, 1, 0, 0, 0}},
        {"ad 5/12/31", {true, 5, 12, 31, 0, 0, 0}, {true, 5, 12, 31, 0, 0, 0}},
        {"BC 44/3/15", {true, -44, 3, 15, 0, 0, 0}, {true, -44, 3, 15, 0, 0, 0}},
        {"12:30", {true, 0, 0, 0, 12, 30, 0}, {true, 0, 0, 0, 12, 30, 0}},
        {"23:59:59", {true, 0, 0, 0, 23, 59, 59}, {true, 0, 0, 0, 23, 59, 59}},
        {"12:30 ", {true, 0, 0, 0, 12, 30, 0}, {true, 0, 0, 0, 12, 30, 0}},
        {"12", kInvalid, kInvalid},
        {"12:75", kInvalid, kInvalid},
        {"24:00", kInvalid, kInvalid},
        {"12:30:60", kInvalid, kInvalid},
        {"31/2/2003", kInvalid, kInvalid},
        {"29/2/2003", {true, 2003, 2, 29, 0, 0, 0}, kInvalid},
        {"2/29/2003", kInvalid, {true, 2003, 2, 29, 0, 0, 0}},
        {"13/1/2003", {true, 2003, 1, 13, 0, 0, 0}, kInvalid},
        {"xx/xx/1990", kInvalid, kInvalid},
        {"1500/xx/xx", {true, 1500, 0, 0, 0, 0, 0}, {true, 1500, 0, 0, 0, 0, 0}},
        {"1500/xx/5", kInvalid, kInvalid},
        {"2003/2/1 12:30", {true, 2003, 2, 1, 12, 30, 0}, {true, 2003, 2, 1, 12, 30, 0}},
        {"2003/2/1, 8:05:09", {true, 2003, 2, 1, 8, 5, 9}, {true, 2003, 2, 1, 8, 5, 9}},
        {"2003/2/1;.12:30  ", {true, 2003, 2, 1, 12, 30, 0}, {true, 2003, 2, 1, 12, 30, 0}},
        {"2003/2/1 ", {true, 2003, 2, 1, 0, 0, 0}, {true, 2003, 2, 1, 0, 0, 0}},
        {"2003/2/1 12", kInvalid, kInvalid},
        {"2003/2/1x", kInvalid, kInvalid},
        {"2003/2", kInvalid, kInvalid},
        {"2003/2/1 12:30 x", kInvalid, kInvalid},
        {"1234567/1/1", kInvalid, kInvalid},
        {"x/1/2003", kInvalid, kInvalid},
        {"AD45/2/1", kInvalid, kInvalid},
        {"abc", kInvalid, kInvalid},
        {"", kInvalid, kInvalid},
        {"-1/2/2003", kInvalid, kInvalid},
    };
    // Every case is parsed twice, first day-first and then month-first.
    for (const Case& c : cases) {
        expectParse(c.text, true, c.dayFirst);
        expectParse(c.text, false, c.monthFirst);
    }
    ZTDateTime d;
    // A null pointer is rejected rather than parsed.
    EXPECT_FALSE(d.parse(nullptr));
}

TEST(ZTDateTimeTest, FormatCanonicalAndLocal) {
    struct Case {
        const char* text;
        const char* canonical;
        const char* localDayFirst;
        const char* localMonthFirst;
    } cases[] = {
        {"2003/2/1", "2003/02/01 00:00:00", "01/02/2003", "02/01/2003"},
        {"2003/2/1 8:05", "2003/02/01 08:05:00", "01/02/2003 08:05", "02/01/2003 08:05"},
        {"2003/2/1 8:05:07", "2003/02/01 08:05:07", "01/02/2003 08:05:07", "02/01/2003 08:05:07"},
        {"AD 45/2/1", "AD 45/02/01 00:00:00", "AD 45/02/01 00:00:00", "AD 45/02/01 00:00:00"},
        {"BC 44/3/15", "BC 44/03/15 00:00:00", "BC 44/03/15 00:00:00", "BC 44/03/15 00:00:00"},
        {"1500/xx/xx", "1500/00/00 00:00:00", "1500/00/00 00:00:00", "1500/00/00 00:00:00"},
        {"12:30", "12:30", "12:30", "12:30"},
        {"0:00:05", "00:00:05", "00:00:05", "00:00:05"},
    };
    // The buffer is reused across cases; format's returned text is compared right away, before the
    // next call overwrites it.
    ZTStr out;
    for (const Case& c : cases) {
        for (bool dayFirst : {true, false}) {
            DateOrderPin pin(dayFirst);
            ZTDateTime d;
            // The object holds a full date before each case is parsed, so "12:30" formatting as
            // "12:30" shows that a later parse replaces the earlier date fields.
            ASSERT_TRUE(d.parse("2003/2/1"));
            ASSERT_TRUE(d.parse(c.text)) << c.text;
            EXPECT_STREQ(d.format(&out, false), c.canonical) << c.text;
            EXPECT_STREQ(d.format(&out, true), dayFirst ? c.localDayFirst : c.localMonthFirst)
                << c.text;
        }
    }
}

TEST(ZTDateTimeTest, DayNumbersAreContinuousAcrossTheRange) {
    ZTDateTime d;
    ASSERT_TRUE(d.parse("2000/1/1"));
    // These are the Julian day numbers of 2000-01-01 and 1970-01-01.
    EXPECT_EQ(d.toDayNumber(), 2451545);
    ASSERT_TRUE(d.parse("1970/1/1"));
    EXPECT_EQ(d.toDayNumber(), 2440588);

    // From 10000 BC to AD 10000, each day number gives a date whose successor is the next
    // calendar day, and back.
    const int32_t first = 1721119 - 10000 * 366, last = 1721119 + 10000 * 366;
    ZTDateTime prev;
    ASSERT_TRUE(prev.fromDayNumber(first - 1));
    // The walk covers about 7.3 million days, and an ASSERT stops at the first break instead of
    // flooding the log.
    for (int32_t n = first; n <= last; ++n) {
        ZTDateTime cur;
        ASSERT_TRUE(cur.fromDayNumber(n));
        ASSERT_EQ(cur.toDayNumber(), n);
        // The check uses the Gregorian leap rule for every year. C++ remainders of negative years
        // can be negative, but the tests against zero still hold, for example -400 % 400 == 0.
        bool leap = cur.year % 4 == 0 && (cur.year % 100 != 0 || cur.year % 400 == 0);
        int32_t monthDays[] = {0, 31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        bool nextDay = cur.year == prev.year && cur.month == prev.month && cur.day == prev.day + 1;
        // For example, 2003/2/28 to 2003/3/1 counts as the next month only because monthDays[2] is
        // 28 in a non-leap year.
        bool nextMonth = cur.year == prev.year && cur.month == prev.month + 1 && cur.day == 1 &&
                         prev.day == monthDays[prev.month];
        bool nextYear = cur.year == prev.year + 1 && cur.month == 1 && cur.day == 1 &&
                        prev.month == 12 && prev.day == 31;
        ASSERT_TRUE(nextDay || nextMonth || nextYear)
            << n << ": " << prev.year << "/" << prev.month << "/" << prev.day << " -> " << cur.year
            << "/" << cur.month << "/" << cur.day;
        prev = cur;
    }
}

TEST(ZTDateTimeTest, BeforeTheEraAndYearZero) {
    // Year 0 (1 BC) is a leap year in this count; its Jan/Feb precede March 1 of year 0.
    ZTDateTime d;
    // The fields are set directly without parse, so toDayNumber is checked on a year 0 that text
    // input cannot produce.
    d.year = 0, d.month = 2, d.day = 29;
    int32_t leapDay = d.toDayNumber();
    d.month = 3, d.day = 1;
    EXPECT_EQ(d.toDayNumber(), leapDay + 1);
    d.year = 0, d.month = 1, d.day = 1;
    int32_t yearStart = d.toDayNumber();
    d.year = -1, d.month = 12, d.day = 31;
    EXPECT_EQ(d.toDayNumber(), yearStart - 1);
    ASSERT_TRUE(d.parse("BC 1/1/1"));
    EXPECT_EQ(d.toDayNumber(), 1721060 - 365);
}

// Formats every day of the years 1 to 9999 (with a varying time) and parses it back.
void roundTripEveryDay(bool dayFirst, bool localForm) {
    DateOrderPin pin(dayFirst);
    ZTDateTime first, last, date;
    first.year = 1, first.month = 1, first.day = 1;
    last.year = 9999, last.month = 12, last.day = 31;
    ZTStr text;
    for (int32_t n = first.toDayNumber(); n <= last.toDayNumber(); ++n) {
        ASSERT_TRUE(date.fromDayNumber(n));
        // The time varies with n so that hours, minutes and seconds all get exercised; n = 100
        // gives 04:40:14.
        date.hour = n % 24, date.minute = n % 60, date.second = (n / 7) % 60;
        date.format(&text, localForm);
        ZTDateTime back;
        // The day is compared through toDayNumber, so the round trip holds however the fields of
        // the parsed date are filled.
        bool same = back.parse(text.text) && back.toDayNumber() == n && back.hour == date.hour &&
                    back.minute == date.minute && back.second == date.second;
        ASSERT_TRUE(same) << text.text;  // a plain test first: millions of days
    }
}

// The canonical form does not depend on the order.
TEST(ZTDateTimeTest, CanonicalFormRoundTripsEveryDayOfYears1To9999) {
    // Only the day-first order is run for the canonical form.
    roundTripEveryDay(true, false);
}
TEST(ZTDateTimeTest, LocalFormRoundTripsEveryDayOfYears1To9999DayFirst) {
    roundTripEveryDay(true, true);
}
TEST(ZTDateTimeTest, LocalFormRoundTripsEveryDayOfYears1To9999MonthFirst) {
    roundTripEveryDay(false, true);
}

// The clock asked for, in a time zone ten hours behind UTC so that the two clocks differ.
TEST(ZTDateTimeTest, SetNowReadsTheClockAskedFor) {
    const char* saved = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string savedZone = saved != nullptr ? saved : "";
    // In POSIX TZ syntax, a +10 offset puts local time ten hours west of UTC.
    setenv("TZ", "QVT+10", 1);
    tzset();
    struct Case {
        ZTDateTime::Clock clock;
        std::tm* (*expected)(const std::time_t*, std::tm*);
    } cases[] = {{ZTDateTime::Clock::kUtc, gmtime_r}, {ZTDateTime::Clock::kLocal, localtime_r}};
    for (const Case& c : cases) {
        ZTDateTime d;
        std::time_t before, after;
        // Both readings of time() must fall in the same second, so that the seconds value passed
        // to the expected function matches what setNow read.
        do {  // again when the second turned meanwhile
            before = std::time(nullptr);
            d.setNow(c.clock);
            after = std::time(nullptr);
        } while (before != after);
        std::tm parts{};
        c.expected(&before, &parts);
        EXPECT_TRUE(d.valid);
        EXPECT_FALSE(d.bc);
        EXPECT_EQ(d.year, parts.tm_year + 1900);
        EXPECT_EQ(d.month, parts.tm_mon + 1);
        EXPECT_EQ(d.day, parts.tm_mday);
        EXPECT_EQ(d.hour, parts.tm_hour);
        EXPECT_EQ(d.minute, parts.tm_min);
        ZTStr text;
        ZTDateTime back;
        // The canonical text that setNow's result produces must parse again.
        EXPECT_TRUE(back.parse(d.format(&text, false)));
    }
    // The previous zone is restored, and tzset runs again so later tests see it.
    if (saved != nullptr)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
