/*
 * Reads one table of an ODBC source into the client import framework. openSource connects and
 * counts the tables, getNextTableName walks them from where it left off, and setCurTable makes one
 * current. readClientSource then feeds each value through cleanValue and insertField, and closes
 * each row with insertRecord: first the column names (in preview only), then every fetched row.
 */
#include "exchange/ztodbcimport.h"

#include "odbc/orecord.h"

namespace {

// Trailing blanks removed; CR LF, CR and LF each one '\n', which the framework stores as the
// break mark.
void cleanValue(const char* text, std::string* out) {
    out->clear();
    if (text == nullptr) return;
    for (const char* p = text; *p; ++p) {
        if (*p == '\r') {
            out->push_back('\n');
            // A CR followed by LF consumes both, so "a\r\nb" becomes "a\nb", not two breaks.
            if (p[1] == '\n') ++p;
        } else {
            out->push_back(*p);
        }
    }
    // An all-blank value gives npos, and npos + 1 wraps to 0, so the whole value is erased; "ab  "
    // is cut at index 2.
    out->erase(out->find_last_not_of(' ') + 1);
}

}  // namespace

ZTODBCImport::ZTODBCImport(ZTFile* file, const char* connection, DialogCallback callback,
                           void* user)
    : ZTClientImport(file, connection, callback, user) {}

ZTODBCImport::~ZTODBCImport() {
    waitForEnd();
    table_.reset();  // its statement goes before the connection
    (void)source_.close();
}

bool ZTODBCImport::openSource() {
    if (!source_.isOpen() && !source_.open(sourceName_.c_str(), 0, 0)) {
        (void)source_.close();
        return false;
    }
    table_ = std::make_unique<OTable>(&source_);
    // The last index plus one is the table count that getNextTableName stops at.
    tableCount_ = source_.getLastTableIndex() + 1;
    nextTable_ = 0;
    return true;
}

const char* ZTODBCImport::getNextTableName(int* index) {
    *index = -1;
    if (!source_.isOpen()) return nullptr;
    while (nextTable_ < tableCount_) {
        const int i = nextTable_++;
        // A separate probe, so listing tables leaves the current table_ as it was.
        OTable probe(&source_);
        if (source_.readTable(&probe, i) && !probe.getColumnNames().empty()) {
            *index = i;
            tableName_ = probe.getName();
            return tableName_.c_str();
        }
    }
    return nullptr;
}

bool ZTODBCImport::setCurTable(int index) {
    if (!source_.isOpen()) return false;
    auto table = std::make_unique<OTable>(&source_);
    if (!source_.readTable(table.get(), index) || table->getColumnNames().empty()) return false;
    tableName_ = table->getName();
    // The current table is replaced only after the new one was read and has columns.
    table_ = std::move(table);
    return true;
}

bool ZTODBCImport::readClientSource() {
    setSourceUtf8(true);
    setUtf8PerValue(true);
    ORecord names(&source_);
    if (!table_ || !source_.isOpen() || !table_->getStruct(&names))
        return fail(Stop::kUnreadable, tableName_);
    const int count = names.getFieldCount();
    bool goOn = true;
    if (isPreview()) {
        for (int i = 0; goOn && i < count; ++i) {
            cleanValue(names.getField(i), &value());
            goOn = insertField(0);
        }
        if (goOn) goOn = insertRecord();
    }
    if (!goOn) return false;
    options_ |= kFirstRow;
    // The preview reads its few rows only; the job counts them all first, for its percent.
    const int64_t rows = isPreview() ? 0 : table_->readRecordCount();
    if (!table_->query()) return fail(Stop::kUnreadable, tableName_);
    ORecord row(&source_);
    const std::string before = source_.getDriverMessage();
    int64_t n = 0;
    // Rows are fetched by 1-based position n + 1, while beyondLimit allows more.
    while (goOn && beyondLimit() && table_->readRecord(&row, int(n + 1))) {
        ++n;
        for (int i = 0; goOn && i < count; ++i) {
            // A row shorter than the column names is padded with empty values, so every record has
            // count fields.
            cleanValue(i < row.getFieldCount() ? row.getField(i) : "", &value());
            goOn = insertField(ZTPercent::of(n, rows));
        }
        if (goOn) goOn = insertRecord();
    }
    // The rows end at a failed fetch as well: the driver's new message tells them apart.
    if (goOn && source_.getDriverMessage() != before) return fail(Stop::kUnreadable, tableName_);
    return goOn;
}
