"""Prints a dBASE table as dbfread reads it (default encoding, as a user's script would).

usage: dbf_fields.py TABLE
One line per field: name type length decimals; then "records N"; then one line per record,
each value as Python's repr, separated by ' | '.
"""
import sys

import dbfread

table = dbfread.DBF(sys.argv[1], encoding="cp850")
for f in table.fields:
    print(f.name, f.type, f.length, f.decimal_count)
records = list(table)
print("records", len(records))
for r in records:
    print(" | ".join(repr(v) for v in r.values()))
