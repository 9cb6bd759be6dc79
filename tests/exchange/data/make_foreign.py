"""Writes files as other programs write them, byte by byte, for the import to read.

usage: make_foreign.py KIND PATH
dBASE III tables (NAME C(10), TOWN C(8), BORN D; Ann of Oslo, Zoë of Genève, a deleted Gone):
  dbf850, dbf1252 (language driver 0x03), dbf57 (0x57): the text in the code page marked;
  header+1, header-1: a header length one more or one less than the descriptors make;
  reclen: a record length of 0xFFFF; nofields: a header length that claims ten fields in a
  file that holds three; noterm: no terminator after the descriptors, as some writers do.
Tab-delimited text of the same three rows ("Unicode text"):
  utf8, utf16le, utf16be (byte-order mark first); odd (UTF-16LE cut one byte short),
  surrogate (UTF-16LE with an unpaired surrogate on its third line).
"""
import struct
import sys

kind, path = sys.argv[1], sys.argv[2]
ROWS = [("Ann", "Oslo", "19991231", False), ("Zoë", "Genève", "", False),
        ("Gone", "1", "20010203", True)]
TEXT = "Name\tTown\r\nAnn\t€5\r\nZoë\tGenève\r\n>5\t>=10 units\r\n"


def dbf(encoding, language=0x02, header_delta=0, record_len=None, terminator=True,
        claimed_fields=None):
    fields = [("NAME", "C", 10, 0), ("TOWN", "C", 8, 0), ("BORN", "D", 8, 0)]
    width = 1 + sum(f[2] for f in fields)
    descriptors = b""
    for name, kind_, length, dec in fields:
        descriptors += name.encode().ljust(11, b"\0") + kind_.encode() + bytes(4)
        descriptors += bytes([length, dec]) + bytes(14)
    if terminator:
        descriptors += b"\r"
    header_len = 32 + len(descriptors) + header_delta
    if claimed_fields:
        header_len = 32 * (claimed_fields + 1) + 1
    records = b""
    for name, town, born, deleted in ROWS:
        records += b"*" if deleted else b" "
        records += name.encode(encoding).ljust(10) + town.encode(encoding).ljust(8)
        records += born.encode().ljust(8)
    header = struct.pack("<B3BIHH", 0x03, 124, 1, 1, len(ROWS), header_len,
                         record_len or width)
    header += bytes(17) + bytes([language]) + bytes(2)
    return header + descriptors + records + b"\x1a"


makers = {
    "dbf850": lambda: dbf("cp850"),
    "dbf1252": lambda: dbf("cp1252", 0x03),
    "dbf57": lambda: dbf("cp1252", 0x57),
    "header+1": lambda: dbf("cp850", header_delta=1),
    "header-1": lambda: dbf("cp850", header_delta=-1),
    "reclen": lambda: dbf("cp850", record_len=0xFFFF),
    "nofields": lambda: dbf("cp850", claimed_fields=10)[:200],
    "noterm": lambda: dbf("cp850", terminator=False),
    "utf8": lambda: TEXT.encode("utf-8"),
    "utf16le": lambda: "\ufeff".encode("utf-16-le") + TEXT.encode("utf-16-le"),
    "utf16be": lambda: "\ufeff".encode("utf-16-be") + TEXT.encode("utf-16-be"),
    "odd": lambda: ("\ufeff" + TEXT).encode("utf-16-le")[:-1],
    "surrogate": lambda: ("\ufeff" + TEXT).encode("utf-16-le").replace(
        "Zoë".encode("utf-16-le"), "Zo".encode("utf-16-le") + b"\x00\xd8"),
}
with open(path, "wb") as out:
    out.write(makers[kind]())
