"""Prints a comma-separated file's rows as Python's csv module reads them.

usage: csv_rows.py FILE
The file is UTF-8. One line per row, values separated by 0x1F, Windows-1252 bytes; CR and LF
inside a value are written as the two characters \\r and \\n, so that they can be compared.
"""
import csv
import sys

out = sys.stdout.buffer
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for row in csv.reader(f):
        values = [v.replace("\r", "\\r").replace("\n", "\\n") for v in row]
        out.write("\x1f".join(values).encode("cp1252") + b"\n")
