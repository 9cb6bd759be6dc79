/*
 * Parses typed dates and times with a character-by-character state machine into the year, month,
 * day and time fields. It also formats those fields back in the canonical or the local form, reads
 * the system clock, and converts dates to and from a continuous day count. parse keeps its
 * progress in cursor and state, and parseNumber advances cursor as it reads. The three date
 * numbers are collected in slots, and only after the whole text has been read does parse decide
 * which is year, month and day, from their sizes and from dayFirst. format writes what parse reads
 * back, and fromDayNumber undoes toDayNumber.
 */
#include "ztdb/util/ztdatetime.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>

#include "platform/date_order.h"

namespace {

// February allows 29 in every year.
const int32_t kDaysPerMonth[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Dates from this year on use the Gregorian calendar with full dates.
constexpr int32_t kFirstFullYear = 1752;
// fromDayNumber refuses a day number whose year falls outside minus this value to plus this value.
constexpr int32_t kMaxYear = 999999;  // six digits, as the parser reads them

// toDayNumber adds this shift and fromDayNumber removes it first; with it, 2000-01-01 counts as
// 2451545.
constexpr int32_t kEpochShift = 1721119;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isNumberStart(char c) {
    // 'x' stands for a digit the user left out; parseNumber turns any number that contains one
    // into 0.
    return isDigit(c) || c == 'x' || c == 'X';
}
// Separators allowed between the date and the time.
bool isDateGap(char c) {
    return c == ' ' || c == '.' || c == ',' || c == ';';
}

// Rounds toward minus infinity, where C++ division truncates: floorDiv(-1, 4) is -1 while -1 / 4
// is 0. This keeps day counts continuous before year 0.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Appends v (not negative) with at least width digits.
char* appendNumber(char* out, int32_t v, int width) {
    // Twelve bytes hold any 32-bit decimal. The number is written first so that its length decides
    // how many zeros go in front: value 5 with width 2 writes "05", and with width 1 writes "5".
    char digits[12];
    auto r = std::to_chars(digits, digits + sizeof digits, v);
    for (int n = int(r.ptr - digits); n < width; ++n) *out++ = '0';
    for (const char* p = digits; p < r.ptr; ++p) *out++ = *p;
    return out;
}

}  // namespace

// dayFirst is fixed when the value is made, so a later change of the setting does not alter how
// this value parses or formats.
ZTDateTime::ZTDateTime() : dayFirst(qv::dateDayFirst()) {}

bool ZTDateTime::parseNumber(int32_t* field, bool allowZero, bool* hadX) {
    int32_t value = 0;
    bool x = false;
    int read = 0;
    // At most six characters are read. A seventh digit stays at the cursor, and every caller in
    // parse then fails, because each one expects a separator or the end next.
    for (; read < 6 && isNumberStart(*cursor); ++read, ++cursor) {
        if (isDigit(*cursor))
            value = value * 10 + (*cursor - '0');
        else
            x = true;
    }
    if (read == 0) return false;
    // Any 'x' makes the whole number 0, so "1x" and "xx" both read as a missing part.
    if (x) {
        value = 0;
        if (hadX) *hadX = true;
    }
    *field = value;
    // Every call in parse passes allowZero true, so there only an empty read fails.
    return allowZero || value != 0;
}

// States: 0 era prefix, 3 first number, 7 and 8 the second and third date numbers, 9 gap before a
// time, 10 hour, 11 minute, 12 second, 14 trailing spaces, 15 done. Each failure returns with
// valid already false.
bool ZTDateTime::parse(const char* text) {
    valid = false;
    state = 0;
    cursor = text;
    // The text must start with a digit or an era letter; a leading 'x' is refused here even though
    // later numbers may use it.
    if (!text || !*text || !std::strchr("0123456789aAbB", *text)) return false;
    year = month = day = hour = minute = second = 0;
    bc = false;

    bool era = false, hadX = false;
    int32_t slot[3] = {0, 0, 0};
    for (;;) {
        char c = *cursor;
        switch (state) {
            case 0:
                // Only era letters need this branch; a digit falls through to state 3 with the
                // cursor unmoved.
                if (c == 'a' || c == 'A' || c == 'b' || c == 'B') {
                    char eraLetter = (c == 'a' || c == 'A') ? 'd' : 'c';
                    // OR 0x20 lower-cases an ASCII letter, so "AD", "ad" and "Ad" are all
                    // accepted, and likewise BC. A terminator in cursor[1] fails this test before
                    // cursor[2] is read.
                    if ((cursor[1] | 0x20) != eraLetter || cursor[2] != ' ') return false;
                    bc = eraLetter == 'c';
                    era = true;
                    cursor += 3;
                } else if (!isNumberStart(c)) {
                    return false;
                }
                state = 3;
                break;
            case 3:
                if (!parseNumber(&slot[0], true, &hadX)) return false;
                // A colon after the first number marks a time alone, such as "10:30": the number
                // becomes the hour and the date slots stay 0.
                if (*cursor == ':') {
                    hour = slot[0];
                    slot[0] = 0;
                    ++cursor;
                    state = 11;
                } else if (*cursor == '/') {
                    ++cursor;
                    state = 7;
                } else {
                    return false;
                }
                break;
            case 7:
                if (!parseNumber(&slot[1], true, &hadX) || *cursor != '/') return false;
                ++cursor;
                state = 8;
                break;
            case 8:
                if (!parseNumber(&slot[2], true, &hadX)) return false;
                // After the third date number, only the end of the text or a gap may follow.
                if (*cursor == 0)
                    state = 14;
                else if (isDateGap(*cursor))
                    state = 9;
                else
                    return false;
                break;
            case 9:
                while (isDateGap(*cursor)) ++cursor;
                if (*cursor == 0)
                    state = 14;
                else if (isNumberStart(*cursor))
                    state = 10;
                else
                    return false;
                break;
            case 10:
                if (!parseNumber(&hour, true, &hadX) || *cursor != ':') return false;
                ++cursor;
                state = 11;
                break;
            case 11:
                if (!parseNumber(&minute, true, &hadX)) return false;
                // Seconds are optional, so "10:30" and "10:30 " both end after the minute.
                if (*cursor == 0 || *cursor == ' ') {
                    state = 14;
                } else if (*cursor == ':') {
                    ++cursor;
                    state = 12;
                } else {
                    return false;
                }
                break;
            case 12:
                if (!parseNumber(&second, true, &hadX)) return false;
                state = 14;
                break;
            case 14:
                while (*cursor == ' ') ++cursor;
                if (*cursor) return false;
                state = 15;
                break;
        }
        if (state == 15) break;
    }

    // parseNumber never gives a negative, so only the upper bounds need checking.
    if (hour >= 24 || minute >= 60 || second >= 60) return false;

    // Year first unless the last number can only be a year, or the first cannot be a day or
    // month: then day and month come in the user's order.
    bool yearFirst =
        slot[2] < kFirstFullYear && (era || slot[2] > 99 || slot[0] < 1 || slot[0] > 31);
    // Examples: "2024/3/5" has slot[0] 2024 > 31, so the year comes first. "5/3/2024" has slot[2]
    // of at least 1752, so day and month follow dayFirst. "5/3/24" has three small numbers and is
    // read as day and month in the user's order with year 24.
    if (yearFirst) {
        year = slot[0];
        month = slot[1];
        day = slot[2];
    } else {
        year = slot[2];
        day = dayFirst ? slot[0] : slot[1];
        month = dayFirst ? slot[1] : slot[0];
    }
    // Two-digit years without an era are widened: 24 becomes 2024 and 31 becomes 1931. A time
    // alone, with day and month 0, keeps year 0.
    if (!era && (day || month) && year >= 0 && year <= 99) year += year < 31 ? 2000 : 1900;
    if (bc) year = -year;

    // Years before 1752 may have month 0, and then day 0 too, since kDaysPerMonth[0] is 0. From
    // 1752 on, both must be at least 1. February takes 29 in any year.
    bool early = year < kFirstFullYear;
    if (month < (early ? 0 : 1) || month > 12) return false;
    if (day < (early ? 0 : 1) || day > kDaysPerMonth[month]) return false;
    valid = true;
    return true;
}

const char* ZTDateTime::format(ZTStr* out, bool localForm) const {
    char text[64];  // "BC " and three 10-digit numbers at most, then the time
    char* p = text;
    // hasDate is false for a time alone, whose date parts are all 0.
    bool hasDate = year || month || day;
    // Local output of years before 1752 also uses the canonical form, so those years always show
    // their era and come first.
    if (hasDate && (!localForm || year < kFirstFullYear)) {
        // Years 0 to 99 get "AD " so that a parse reads them back unchanged; without it,
        // "45/03/01" would read back as 1945. Negative years print "BC " and then the absolute
        // value.
        const char* era = year < 0 ? "BC " : year <= 99 ? "AD " : "";
        while (*era) *p++ = *era++;
        p = appendNumber(p, year < 0 ? -year : year, 1);
        *p++ = '/';
        p = appendNumber(p, month, 2);
        *p++ = '/';
        p = appendNumber(p, day, 2);
        *p++ = ' ';
        p = appendNumber(p, hour, 2);
        *p++ = ':';
        p = appendNumber(p, minute, 2);
        *p++ = ':';
        p = appendNumber(p, second, 2);
    } else {
        // In the local form, zero date parts and a zero time are left out, and seconds appear only
        // when nonzero. With dayFirst, 2024-03-05 14:30:00 gives "05/03/2024 14:30".
        if (hasDate) {
            p = appendNumber(p, dayFirst ? day : month, 2);
            *p++ = '/';
            p = appendNumber(p, dayFirst ? month : day, 2);
            *p++ = '/';
            p = appendNumber(p, year, 1);
        }
        if (hour || minute || second) {
            if (hasDate) *p++ = ' ';
            p = appendNumber(p, hour, 2);
            *p++ = ':';
            p = appendNumber(p, minute, 2);
            if (second) {
                *p++ = ':';
                p = appendNumber(p, second, 2);
            }
        }
    }
    *p = 0;
    // The text is copied into out, and the pointer returned is out's own buffer.
    out->assign(text);
    return out->text;
}

void ZTDateTime::setNow(Clock clock) {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (clock == Clock::kLocal)
        localtime_r(&now, &parts);
    else
        gmtime_r(&now, &parts);
    // tm counts years from 1900 and months from 0, hence the two adjustments.
    year = parts.tm_year + 1900;
    month = parts.tm_mon + 1;
    day = parts.tm_mday;
    hour = parts.tm_hour;
    minute = parts.tm_min;
    second = std::min(parts.tm_sec, 59);  // a leap second reads as :59
    valid = true;
    bc = false;
}

// Days counted from March, so that the leap day ends a year; floor division keeps the count
// continuous through year 0 and the years before it.
int32_t ZTDateTime::toDayNumber() const {
    // Example 2000-01-01: month 1 becomes m 10 of year 1999, so c is 19 and a is 99. The sum is
    // 693960 + 36159 + 306 + day 1 + kEpochShift = 2451545.
    int64_t m = month, y = year;
    if (m > 2) {
        m -= 3;
    } else {
        m += 9;
        y -= 1;
    }
    // 146097 days make 400 years, 1461 days make 4 years, and 153 days make the five months from
    // March to July. The floors therefore count whole days with the leap rules applied.
    int64_t c = floorDiv(y, 100);
    int64_t a = y - 100 * c;
    return int32_t(floorDiv(146097 * c, 4) + floorDiv(1461 * a, 4) + floorDiv(153 * m + 2, 5) +
                   day + kEpochShift);
}

bool ZTDateTime::fromDayNumber(int32_t n) {
    // Reverses toDayNumber. 2451545 gives j 730426, centuries 19, yearsInCentury 99, March-based
    // month 10 and day 1, which becomes January of 2000.
    int64_t j = int64_t(n) - kEpochShift;
    int64_t centuries = floorDiv(4 * j - 1, 146097);
    // After the first floored division, every numerator is non-negative, so plain / rounds down
    // correctly.
    int64_t d = (4 * j - 1 - 146097 * centuries) / 4;
    int64_t yearsInCentury = (4 * d + 3) / 1461;
    d = (4 * d + 3 - 1461 * yearsInCentury + 4) / 4;
    int64_t m = (5 * d - 3) / 153;
    d = (5 * d - 3 - 153 * m + 5) / 5;
    int64_t y = 100 * centuries + yearsInCentury;
    if (m < 10) {
        m += 3;
    } else {
        m -= 9;
        y += 1;
    }
    // An out-of-range result leaves the date fields as they were but marks the value invalid.
    if (y < -kMaxYear || y > kMaxYear) {
        valid = false;
        return false;
    }
    year = int32_t(y);
    month = int32_t(m);
    day = int32_t(d);
    // The time is reset to midnight, and bc follows the sign of the year.
    hour = minute = second = 0;
    bc = year < 0;
    valid = true;
    return true;
}
