/*
 * Reads a dBASE table through the xbase library and hands it to the import framework one value at
 * a time. The constructor prepares a read-only, shared library environment that opens no index and
 * has its open, create, field-name, go and tag-name errors turned off. readClientSource opens the
 * table, keeps only the fields that are columns, checks their memo files, offers the column names
 * as a first row in preview, then walks the records in stored order, skipping deleted ones, and
 * turns each field into text through fieldText. OpenTable closes the table and clears the
 * environment's error code on every way out of a read.
 */
#include "exchange/ztdbfimport.h"

#include <charconv>
#include <cstring>

#include "platform/ansi_text.h"
#include "platform/date_order.h"

namespace {

// Closes the table however the read ends; the environment keeps no error for the next read.
struct OpenTable {
    env4* env;
    table4* table;
    ~OpenTable() {
        // table4open may have returned null, so only a table that opened is closed.
        if (table) (void)table4close(table);
        error4setCode(env, 0);
    }
};

// Types 0, '0', 'G' and 'P' are left out; every other type, an unknown one too, becomes a column.
bool isColumn(field4* f) {
    const char type = field4type(f);
    return type != 0 && type != '0' && type != 'G' && type != 'P';
}

// Strips blanks only, not tabs; a null or all-blank text gives an empty string, so "  ab c " gives
// "ab c".
std::string trimmed(const char* text) {
    if (!text) return std::string();
    std::string s(text);
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    s.erase(0, first);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Reads four bytes as a little-endian signed integer whatever the host's byte order or alignment;
// bytes FF FF FF FF give -1.
int32_t le32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return int32_t(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                   uint32_t{b[3]} << 24);
}

std::string dateText(const char* ccyymmdd) {
    // A valid CCYYMMDD is laid out in the user's date order, so 19991231 gives "31/12/1999" or
    // "12/31/1999".
    if (date4julian(ccyymmdd) <= 0) return std::string();  // blank or invalid
    char out[16];
    if (date4applyPicture(ccyymmdd, out, qv::dateDayFirst() ? "DD/MM/CCYY" : "MM/DD/CCYY") != 0)
        return std::string();
    return out;
}

// Line breaks (CR LF, CR, LF) as one '\n', which the framework stores as the break mark.
std::string oneBreak(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A CR followed by LF is taken as one break, so "a\r\nb" gives "a\nb" while "a\r\rb" gives
        // two breaks; a lone LF is copied as it is.
        if (s[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The memo file a table names, as the library looks for it first.
std::string memoPath(const table4* t) {
    std::string path = t->dataFile->name ? t->dataFile->name : "";
    const std::size_t dot = path.rfind('.'), slash = path.rfind('/');
    bool upper = false;
    // Only a dot after the last '/' starts an extension; the memo extension's case follows the
    // first letter of the table's, so DATA.DBF gives DATA.DBT and data.dbf gives data.dbt.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        upper = dot + 1 < path.size() && path[dot + 1] >= 'A' && path[dot + 1] <= 'Z';
        path.resize(dot);
    }
    const uint8_t v = t->dataFile->version;
    // These version bytes choose the .fpt extension; every other version gives .dbt.
    const bool fox = (v >= 0x30 && v <= 0x32) || v == 0xF5 || v == 0xFB;
    return path + (fox ? (upper ? ".FPT" : ".fpt") : (upper ? ".DBT" : ".dbt"));
}

}  // namespace

ZTDBFImport::ZTDBFImport(ZTFile* file, const char* path, DialogCallback callback, void* user)
    : ZTClientImport(file, path, callback, user) {
    // kDos stands until readClientSource finds the table marked Windows-1252.
    options_ = kDos;
    // When env4init fails the object still works, but every read stops with kUnreadable and the
    // destructor releases nothing.
    envLive_ = env4init(&env_, env4version) == 0;
    if (envLive_) {
        env_.readOnly = 1;
        env_.accessMode = 0;  // shared with the program that may have it open
        env_.autoOpen = 0;    // no index: the reader walks records in their order
        env_.errOpen = 0;
        env_.errCreate = 0;
        env_.errFieldName = 0;
        env_.errGo = 0;
        env_.errTagName = 0;
    }
}

ZTDBFImport::~ZTDBFImport() {
    waitForEnd();
    if (envLive_) {
        env_.errorCode = 0;
        (void)env4closeAll(&env_);
        (void)env4release(&env_);
    }
}

bool ZTDBFImport::isWindowsCodePage(uint8_t languageDriver) {
    return languageDriver == 0x03 || languageDriver == 0x57 || languageDriver == 0x58 ||
           languageDriver == 0x59;
}

std::string ZTDBFImport::columnName(const char* fieldName, bool windows) {
    const std::string_view raw(fieldName ? fieldName : "");
    std::string name = windows ? std::string(raw) : qv::oemToAnsi(raw);
    // The first character is kept as it is and every later one lowered; any '_', the first
    // included, becomes a blank, so FIRST_NAME gives "First name".
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i > 0) name[i] = char(qv::ansiLower(static_cast<unsigned char>(name[i])));
        if (name[i] == '_') name[i] = ' ';
    }
    return name;
}

std::string ZTDBFImport::fieldText(field4* f) {
    // A null value gives empty text before the field's bytes are looked at.
    if (field4isNull(f) == 1) return std::string();
    const char type = field4type(f);
    const char* raw = field4pointer(f);
    if (raw == nullptr) return std::string();
    char buffer[40];
    switch (type) {
        case 'D':
            return dateText(raw);
        case 'B':
            // In a 0x30 table a 'B' field is an eight-byte double, copied out with memcpy because
            // the record gives no alignment; to_chars writes the shortest text that reads back as
            // the same value, 2.5 as "2.5". In other tables 'B' is read as a memo.
            if (f->table->dataFile->version == 0x30) {  // a double, not a memo
                double v;
                std::memcpy(&v, raw, sizeof v);
                const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
                return std::string(buffer, r.ptr);
            }
            [[fallthrough]];
        case 'M':
        case 'X': {
            const char* text = field4textPointer(f);
            // An unreadable memo sets memoFailed_, which readClientSource checks after each value
            // to end the read with the memo file's path.
            if (text == nullptr) {
                memoFailed_ = true;
                return std::string();
            }
            return oneBreak(trimmed(text));
        }
        case 'I':
            return std::to_string(le32(raw));
        case 'Y': {
            currency4 money;
            std::memcpy(money.bytes, raw, 8);
            // Asked for four decimals, trailing zeros and then a lone point are dropped: "12.5000"
            // gives "12.5", "7.0000" gives "7"; a negative result gives empty text.
            const int32_t n = currency4toText(buffer, sizeof buffer, &money, 4);
            if (n < 0) return std::string();
            std::string s(buffer, size_t(n));
            if (s.find('.') != std::string::npos) {
                s.erase(s.find_last_not_of('0') + 1);
                if (s.back() == '.') s.pop_back();
            }
            return s;
        }
        case 'T': {
            datetime4 stamp;
            std::memcpy(stamp.bytes, raw, 8);
            const int32_t day = datetime4day(&stamp), ms = datetime4milliseconds(&stamp);
            char date[9];
            if (day <= 0 || date4fromJulian(date, day) != 0) return std::string();
            std::string s = dateText(date);
            // A time is added only after midnight, to whole seconds: 45296000 ms gives "
            // 12:34:56"; a stamp at midnight shows the date alone.
            if (!s.empty() && ms > 0) {
                const int32_t seconds = ms / 1000;
                std::snprintf(buffer, sizeof buffer, " %02d:%02d:%02d", int(seconds / 3600),
                              int(seconds / 60 % 60), int(seconds % 60));
                s += buffer;
            }
            return s;
        }
        default:
            // Every other type, character and numeric among them, is its text without the blank
            // padding.
            return oneBreak(trimmed(field4string(f)));
    }
}

bool ZTDBFImport::readClientSource() {
    if (!envLive_) return fail(Stop::kUnreadable, sourceName_);
    setSourceUtf8(true);
    setUtf8PerValue(true);
    // The code is cleared first so the check after table4open sees only this open's error.
    error4setCode(&env_, 0);
    memoFailed_ = false;
    // OpenTable owns the table at once, so every return below closes it, failures included.
    OpenTable open{&env_, table4open(&env_, sourceName_.c_str())};
    table4* t = open.table;
    if (t == nullptr)
        return fail(error4code(&env_) == e4header ? Stop::kBadHeader : Stop::kUnreadable,
                    sourceName_);
    // A table marked Windows-1252 holds stored text as it is; every other one is read as
    // code page 850.
    const bool windows = isWindowsCodePage(t->dataFile->codePage);
    if (windows) {
        options_ &= ~kDos;
        setSourceUtf8(false);
    }
    std::vector<field4*> fields;
    // Field numbers run from 1 to the count inclusive.
    for (int32_t i = 1; i <= table4fieldCount(t); ++i) {
        field4* f = table4field(t, i);
        if (f == nullptr || !isColumn(f)) continue;
        // Memo files are checked before any name or row is given, so a missing one ends the read
        // before data arrives.
        if (field4memoCheck(f) != 0) return fail(Stop::kUnreadable, memoPath(t));
        fields.push_back(f);
    }
    bool goOn = true;
    if (isPreview()) {
        const int keep = options_;
        // columnName has already converted the names, so kDos is off only while they are inserted
        // and restored for the data.
        options_ &= ~kDos;  // names are converted here, once
        for (field4* f : fields) {
            value() = columnName(field4name(f), windows);
            if (!(goOn = insertField(0))) break;
        }
        options_ = keep;
        if (goOn) goOn = insertRecord();
    }
    if (!goOn) return false;
    options_ |= kFirstRow;
    // The progress counts values, not records, in 64 bits so many records times many columns
    // cannot overflow: with 1000 records of 6 columns the 3000th value gives half.
    const int64_t total = int64_t(table4recordCount(t)) * int64_t(fields.size());
    int64_t delivered = 0;
    int32_t rc = table4goTop(t);
    // The walk ends when a step fails, at end of file, when insertion asks to stop, or when
    // beyondLimit returns false.
    while (goOn && rc == 0 && !table4isEof(t) && beyondLimit()) {
        if (!table4isDeleted(t)) {
            for (field4* f : fields) {
                value() = fieldText(f);
                if (memoFailed_) return fail(Stop::kUnreadable, memoPath(t));
                ++delivered;
                if (!(goOn = insertField(ZTPercent::of(delivered, total)))) break;
            }
            if (goOn) goOn = insertRecord();
        }
        // A negative step result is a read failure after the loop; reaching the end is not.
        if (goOn) rc = table4skip(t, 1);
    }
    if (goOn && rc < 0) return fail(Stop::kUnreadable, sourceName_);
    return goOn;
}
