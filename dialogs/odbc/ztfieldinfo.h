#pragma once

// ZTFieldInfo: what the export learns of one exported field while it scans the records; the
// writers and the ODBC layer size their columns from it.
struct ZTFieldInfo {
    int length = 0;        // longest value text seen, in bytes
    int count = 0;         // most values of the field in one record: its destination columns
    int type = 0;          // 0 not yet known, 1 character, 2 date, 3 numeric
    int decimals = 0;      // numeric: most digits seen after the decimal point
    bool hasTime = false;  // date: the last date value examined had a time of day
};
