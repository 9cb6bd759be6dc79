"""Prints a dBASE table's rows as an independent reader reads them, in the form the import
stores them, so that the two can be compared byte for byte.

usage: dbf_rows.py dbfread|dbf TABLE DAY_FIRST(0|1) [header]
dbfread reads code page 850, or with "header" the code page the table's header names.
The names row first (FIRST_NAME as "First name"), then one line per live record: values
separated by 0x1F, Windows-1252 bytes; dates in the day order asked, a datetime with its
time unless it is midnight, numbers with the field's decimals, line breaks as 0xB6, a TAB as
a blank, null empty. Fields of type 0, G and P are no columns.
"""
import datetime
import decimal
import sys

reader, path, day_first = sys.argv[1], sys.argv[2], sys.argv[3] == "1"


def date_text(d):
    return d.strftime("%d/%m/%Y" if day_first else "%m/%d/%Y")


def text(value, kind, decimals):
    if value is None:
        return ""
    if isinstance(value, datetime.datetime):
        s = date_text(value)
        if value.time() != datetime.time(0, 0):
            s += value.strftime(" %H:%M:%S")
        return s
    if isinstance(value, datetime.date):
        return date_text(value)
    if kind in "NF":
        return "%.*f" % (decimals, value)
    if isinstance(value, decimal.Decimal):
        s = format(value.normalize(), "f")
        return s
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, bool):
        return "T" if value else "F"
    if isinstance(value, int):
        return str(value)
    s = str(value).replace("\x00", "").strip(" ")
    s = s.replace("\r\n", "\n").replace("\r", "\n").replace("\n", "\xb6").replace("\t", " ")
    return s


def name_text(name):
    return (name[0] + name[1:].lower()).replace("_", " ")


out = sys.stdout.buffer
lines = []
if reader == "dbfread":
    import dbfread

    encoding = None if sys.argv[4:] == ["header"] else "cp850"
    table = dbfread.DBF(path, encoding=encoding, char_decode_errors="strict")
    fields = [f for f in table.fields if f.type not in "0GP"]
    lines.append([name_text(f.name) for f in fields])
    for record in table:
        lines.append([text(record[f.name], f.type, f.decimal_count) for f in fields])
else:
    import dbf

    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    names = [n for n in table.field_names if chr(table.field_info(n).field_type) not in "0GP"]
    lines.append([name_text(n.upper()) for n in names])
    for record in table:
        if dbf.is_deleted(record):
            continue
        row = []
        for n in names:
            info = table.field_info(n)
            row.append(text(record[n], chr(info.field_type), info.decimal))
        lines.append(row)
    table.close()
for line in lines:
    out.write("\x1f".join(line).encode("cp1252") + b"\n")
