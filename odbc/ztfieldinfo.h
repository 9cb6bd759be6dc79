#pragma once

// ZTFieldInfo: what the export learns of one exported field while it scans the records; the
// writers and the ODBC layer size their columns from it.
struct ZTFieldInfo {
    static constexpr int kUnknown = 0, kCharacter = 1, kDate = 2, kNumeric = 3;

    int length = 0;        // longest value text seen, in bytes
    int count = 0;         // most values of the field in one record: its destination columns
    int type = kUnknown;   // 0 not yet known, 1 character, 2 date, 3 numeric
    int decimals = 0;      // numeric: most digits seen after the decimal point
    bool hasTime = false;  // date: the last date value examined had a time of day
    int intDigits = 0;     // numeric: widest integer part, sign included

    // The width of a numeric column: its integer part (at least one digit), the decimals and
    // their point.
    int numericWidth() const { return (intDigits < 1 ? 1 : intDigits) + decimals + (decimals > 0); }
};
