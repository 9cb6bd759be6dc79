"""Writes dBASE tables with an independent writer, for the import to read.

usage: make_dbf.py KIND PATH
KIND db3 (dBASE III, .dbt), fp (FoxPro, 10-digit memo pointers, .fpt), vfp (Visual
FoxPro, 4-byte memo pointers, .fpt, and the binary I, B, Y, T fields, all nullable).
Code page 850. Records: Zoe (accented), a blank date and memo, one deleted record, and one
whose memo holds two lines.
"""
import datetime
import sys

import dbf

kind, path = sys.argv[1], sys.argv[2]
spec = "first_name C(12); born D; note M; amount N(8,2)"
if kind == "vfp":
    # Every field may be null: this writer numbers null bits by field, the format by nullable
    # field, and the two agree only so.
    spec = "; ".join(f + " NULL" for f in (spec + "; cnt I; ratio B; money Y; stamp T").split("; "))
table = dbf.Table(path, spec, dbf_type=kind, codepage="cp850")
table.open(dbf.READ_WRITE)
rows = [
    ("Zoë", datetime.date(1999, 12, 31), "line one\r\nline two", 12.5),
    ("Bob", None, "", -3),
    ("Gone", datetime.date(2001, 2, 3), "deleted", 0),
    ("Ann\tTab", datetime.date(2024, 2, 29), "x" * 700, 1234.56),
]
extra = [
    (-7, 3.25, 12.5, datetime.datetime(2024, 3, 15, 10, 20, 30)),
    (dbf.Null, dbf.Null, dbf.Null, dbf.Null),
    (0, 0, 0, dbf.Null),
    (123456789, -0.5, -1.25, datetime.datetime(1999, 12, 31, 0, 0, 0)),
]
for i, row in enumerate(rows):
    table.append(row + extra[i] if kind == "vfp" else row)
dbf.delete(table[2])
table.close()
