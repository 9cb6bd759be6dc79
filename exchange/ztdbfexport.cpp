/*
 * Writes the records as a dBASE table through the table library. The constructor starts the
 * library's environment. open makes a temporary beside the destination and closes its descriptor
 * so the library can create the table there by path. setStructure turns each field into one or
 * more typed columns and creates the table; set appends one row per record; close either renames
 * the temporary over the destination or drops it. Library failures become messages through
 * libraryError, and failWith keeps only the first one.
 */
#include "exchange/ztdbfexport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/ansi_text.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/util/ztstr.h"

TZTDBFExport::TZTDBFExport(const char* fileName)
    : TZTClientExport(true), fileName_(fileName ? fileName : "") {
    envLive_ = env4init(&env_, env4version) == 0;
    if (envLive_) {
        env_.safety = 0;       // the temporary made for it is replaced
        env_.codePage = 0x02;  // code page 850
        env_.accessMode = 1;   // nobody else has the new table
        env_.autoOpen = 0;
        env_.errCreate = 0;
        env_.errOpen = 0;
    }
}

TZTDBFExport::~TZTDBFExport() {
    // An open table is closed as incomplete, so the temporary is dropped and the destination stays
    // as it was.
    if (table_) (void)close(false);
    if (envLive_) {
        env_.errorCode = 0;
        (void)env4closeAll(&env_);
        (void)env4release(&env_);
    }
}

bool TZTDBFExport::destinationExist() {
    return ::access(fileName_.c_str(), F_OK) == 0;
}

bool TZTDBFExport::libraryError(const char* what) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: %s (error %d)", fileName_.c_str(), what,
                  int(env_.errorCode));
    // Resets the library's code so the next call is checked from zero.
    error4setCode(&env_, 0);
    return failWith(text);
}

bool TZTDBFExport::open(ZTFile* file) {
    file_ = file;
    if (!envLive_) return failWith(fileName_ + ": the table library could not start");
    std::string error;
    if (!out_.create(fileName_, &error)) return failWith(error);
    out_.closeDescriptor();  // the library opens the temporary by its name
    return true;
}

bool TZTDBFExport::fitsCodePage(const std::string& stored) {
    // A '?' already in the text passes; any other character that ansiToOem turns into '?' has no
    // code page 850 form.
    for (char c : stored)
        if (c != '?' && qv::ansiToOem(static_cast<unsigned char>(c)) == '?') return false;
    return true;
}

std::string TZTDBFExport::columnName(const char* fieldName) {
    return foldedColumnName(fieldName, 10);
}

std::string TZTDBFExport::numberText(const std::string& value, int width, int decimals) {
    std::string sign, whole, fraction;
    // A value splitNumber rejects becomes empty bytes, leaving the column blank.
    if (!splitNumber(value, &sign, &whole, &fraction)) return std::string();
    std::string text = sign + whole;
    if (decimals > 0) {
        // The fraction is padded or cut, not rounded: with 2 decimals, 5 becomes 50 and 14159
        // becomes 14.
        fraction.resize(std::size_t(decimals), '0');
        text += "." + fraction;
    }
    // Shorter text gets blanks on the left up to the width; longer text is left as it is.
    if (int(text.size()) < width) text.insert(0, std::size_t(width) - text.size(), ' ');
    return text;
}

bool TZTDBFExport::setStructure(std::vector<uint32_t>* fieldIDs, std::vector<ZTFieldInfo>* infos) {
    resetUnique(10);
    columns_.clear();
    fields_.clear();
    for (std::size_t i = 0; i < fieldIDs->size(); ++i) {
        const ZTFieldInfo& info = (*infos)[i];
        const int count = info.count < 1 ? 1 : info.count;
        // A field whose columns would pass kMaxColumns is dropped whole and counted, but a later
        // field with fewer columns may still fit.
        if (int(columns_.size()) + count > kMaxColumns) {
            ++droppedFields_;
            continue;
        }
        ZTStr fieldName;
        file_->findFieldName((*fieldIDs)[i], &fieldName);
        const std::vector<std::string> names = fieldColumnNames(fieldName.text, count, 10);
        Column column{"", 'C', info.length, 0};
        // A numeric field wider than kMaxNumeric stays a 'C' column of info.length characters.
        if (info.type == ZTFieldInfo::kNumeric && info.numericWidth() <= kMaxNumeric) {
            column.type = 'N';
            column.width = info.numericWidth();
            column.decimals = info.decimals;
        } else if (info.type == ZTFieldInfo::kDate) {
            column.type = 'D';
            column.width = 8;
        }
        if (column.type == 'C') column.width = std::clamp(column.width, 1, kMaxCharacter);
        Field field{(*fieldIDs)[i], fieldName.text ? fieldName.text : "", {}};
        for (const std::string& columnName : names) {
            column.name = qv::ansiToOem(columnName);
            field.columns.push_back(int(columns_.size()));
            columns_.push_back(column);
        }
        fields_.push_back(std::move(field));
    }
    std::vector<field4def> defs;
    for (const Column& c : columns_)
        defs.push_back(
            {c.name.c_str(), int16_t(c.type), uint16_t(c.width), int16_t(c.decimals), 0});
    // The entry with a null name ends the list for table4create.
    defs.push_back({nullptr, 0, 0, 0, 0});
    // Checked after the list is built, so no table is made when every field was dropped.
    if (columns_.empty()) return failWith(fileName_ + ": there is no field to export");
    error4setCode(&env_, 0);
    table_ = table4create(&env_, out_.temporaryPath().c_str(), defs.data(), nullptr);
    if (table_ == nullptr || env_.errorCode < 0) return libraryError("the table cannot be made");
    return true;
}

bool TZTDBFExport::set(uint32_t recordID) {
    if (table_ == nullptr) return false;
    if (table4beginAppend(table_, 0) < 0 || table4blank(table_) < 0)
        return libraryError("a record cannot be added");
    std::vector<std::string> values;
    for (const Field& field : fields_) {
        readFieldValues(file_, recordID, field.id, &values);
        // Columns past the values read keep the blanks from table4blank.
        for (std::size_t k = 0; k < field.columns.size() && k < values.size(); ++k) {
            const Column& c = columns_[std::size_t(field.columns[k])];
            // The library numbers fields from 1, so column index k becomes k + 1.
            field4* f = table4field(table_, field.columns[k] + 1);
            std::string text = values[k];
            int year, month, day;
            if (c.type == 'N') {
                text = numberText(text, c.width, c.decimals);
            } else if (c.type == 'D') {
                char date[16];
                std::snprintf(date, sizeof date, "%04d%02d%02d", 0, 0, 0);
                if (wholeDate(text, &year, &month, &day))
                    std::snprintf(date, sizeof date, "%04d%02d%02d", year, month, day);
                else
                    date[0] = 0;
                text = date;
            } else {
                // The lossy check runs on the cut text, and a value both cut and lossy is counted
                // once, through lossyValue, under its uncut form.
                const bool cut = int(text.size()) > c.width;
                if (cut) text.resize(std::size_t(c.width));
                const bool lossy = !fitsCodePage(text);
                if (lossy)
                    lossyValue(field.name, values[k]);
                else if (cut)
                    ++cutValues_;
                text = qv::ansiToOem(text);
            }
            if (field4assignBytes(f, text.data(), int32_t(text.size())) < 0)
                return libraryError("a value cannot be stored");
        }
    }
    if (table4append(table_) < 0) return libraryError("a record cannot be written");
    return true;
}

bool TZTDBFExport::close(bool complete) {
    // ok starts as complete, so close(false) never commits the temporary.
    bool ok = complete;
    if (table_) {
        // A failed close is reported only when the export is complete.
        if (table4close(table_) < 0 && complete) ok = libraryError("the table cannot be closed");
        table_ = nullptr;
    }
    std::string error;
    if (ok && out_.commit(&error)) return true;
    out_.abandon();
    // When complete, commit's error is kept unless libraryError already set the first one.
    return complete ? failWith(error) : false;
}
