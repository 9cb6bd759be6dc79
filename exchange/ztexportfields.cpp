#include "exchange/ztexportfields.h"

#include <algorithm>
#include <string_view>

#include "ztdb/file/ztfile.h"
#include "ztdb/rows/ztrec.h"
#include "ztdb/util/ztdatetime.h"

bool splitNumber(const std::string& text, std::string* sign, std::string* whole,
                 std::string* fraction) {
    std::size_t i = 0;
    sign->clear();
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        if (text[i] == '-') *sign = "-";
        ++i;
    }
    const std::size_t wholeStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    *whole = text.substr(wholeStart, i - wholeStart);
    fraction->clear();
    if (i < text.size() && text[i] == '.') {
        const std::size_t start = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        *fraction = text.substr(start, i - start);
    }
    if (i != text.size() || (whole->empty() && fraction->empty())) return false;
    if (whole->empty()) *whole = "0";
    return true;
}

bool wholeDate(const std::string& text, int* year, int* month, int* day) {
    if (text.find(':') != std::string::npos) return false;  // a time of day, or a time alone
    ZTDateTime date;
    if (!date.parse(text.c_str()) || date.bc || date.hour != 0 || date.minute != 0 ||
        date.second != 0 || date.year < 1 || date.year > 9999 || date.month < 1 ||
        date.month > 12 || date.day < 1 || date.day > 31)
        return false;
    *year = date.year, *month = date.month, *day = date.day;
    return true;
}

void setFieldType(ZTFieldInfo* info, ZTFile* file, const std::string& text) {
    int& length = info->length;
    int& type = info->type;
    length = std::max(length, int(text.size()));
    if (text.empty()) return;
    int kind = ZTFieldInfo::kCharacter;
    const int guess = file->guessValueType(text.c_str());
    std::string sign, whole, fraction;
    int y, m, d;
    if (guess == 2 && splitNumber(text, &sign, &whole, &fraction))
        kind = ZTFieldInfo::kNumeric;
    else if (guess == 4 && wholeDate(text, &y, &m, &d))
        kind = ZTFieldInfo::kDate;
    if (guess == 4) info->hasTime = text.find(':') != std::string::npos;
    if (type == ZTFieldInfo::kUnknown)
        type = kind;
    else if (type != kind)
        type = ZTFieldInfo::kCharacter;
    if (kind == ZTFieldInfo::kNumeric) {
        info->decimals = std::max(info->decimals, int(fraction.size()));
        info->intDigits = std::max(info->intDigits, int(sign.size() + whole.size()));
    }
}

void readFieldValues(ZTFile* file, uint32_t recordID, uint32_t fieldID,
                     std::vector<std::string>* out) {
    readOneVersion(file, [&] {
        out->clear();
        ZTRec rec(file);
        ZTStr text;
        for (int r = fieldID ? rec.seek(recordID, fieldID, 0, "") : -1;
             r == 0 && rec.recordID == recordID && rec.typeID == fieldID; r = rec.skip(1)) {
            if (rec.isMemberRow()) continue;
            // A link shares its owner's value number: the chain is the linked value's text.
            if (!rec.readChain(rec.valueID, &text)) continue;
            out->emplace_back(text.text, text.length);
        }
        return 0;
    });
}

void readRecordValues(ZTFile* file, uint32_t recordID, const std::vector<uint32_t>& fieldIDs,
                      std::vector<std::vector<std::string>>* out) {
    readRecordsValues(
        file, &recordID, 1, fieldIDs,
        [&](std::size_t, std::vector<std::vector<std::string>>& values) { out->swap(values); });
}

void readRecordsValues(ZTFile* file, const uint32_t* ids, std::size_t count,
                       const std::vector<uint32_t>& fieldIDs, const RecordValuesSink& take) {
    // A row skip costs a fraction of a seek: a few rows of a record not asked for are walked
    // over rather than sought past.
    constexpr int kWalkOver = 8;
    // A record's values are written over the last one's in place: strings keep their memory
    // from record to record (values[i] holds counts[i] of them while the record is read).
    std::vector<std::vector<std::string>> values(fieldIDs.size());
    std::vector<std::size_t> counts(fieldIDs.size());
    // A record's rows taken in: the values of the fields asked for, in the rows' order.
    auto takeRow = [&](uint32_t typeID, const std::string_view& got) {
        for (std::size_t i = 0; i < fieldIDs.size(); ++i) {
            if (fieldIDs[i] != typeID || fieldIDs[i] == 0) continue;
            std::vector<std::string>& field = values[i];
            if (counts[i] < field.size())
                field[counts[i]].assign(got);
            else
                field.emplace_back(got);
            ++counts[i];
            return;
        }
    };
    auto wanted = [&](uint32_t typeID) {
        return typeID != 0 && std::find(fieldIDs.begin(), fieldIDs.end(), typeID) != fieldIDs.end();
    };
    // The place for the next value of the field asked for at index i, its string's memory kept.
    auto nextSlot = [&](std::size_t i) -> std::string& {
        std::vector<std::string>& field = values[i];
        if (counts[i] == field.size()) field.emplace_back();
        return field[counts[i]++];
    };
    auto startRecord = [&] {
        if (values.size() != fieldIDs.size()) values.resize(fieldIDs.size());
        std::fill(counts.begin(), counts.end(), 0);
    };
    auto endRecord = [&](std::size_t k) {
        for (std::size_t i = 0; i < fieldIDs.size(); ++i)
            if (values[i].size() > counts[i]) values[i].resize(counts[i]);
        take(k, values);
    };
    // Several records in ascending order: their rows from one walk of the record tag, as long
    // as the records between them are few. Else, or when the walk cannot be made, a step of
    // the cursor at a time.
    std::vector<ZTRecordRow> rows;
    std::string keys;
    const bool ascending = count > 1 && std::is_sorted(ids, ids + count);
    constexpr std::size_t kEntriesPerRecord = 64;
    if (ascending) {
        // Room for a few rows a record at once, not grown a row at a time.
        constexpr std::size_t kRowsExpected = 8;
        rows.reserve(kRowsExpected * count);
        keys.reserve(kRowsExpected * count * std::size_t(std::max(0, file->getLenKey())));
    }
    readOneVersion(file, [&] {
        ZTRec rec(file);
        ZTStr text;
        if (ascending &&
            rec.readRecordRows(ids, count, kEntriesPerRecord * count + 1024, &rows, &keys)) {
            const std::size_t lenKey = std::size_t(file->getLenKey());
            bool read = true;
            for (std::size_t k = 0, at = 0, from = 0; read && k < count; ++k) {
                startRecord();
                // A record named again has the same rows.
                if (k > 0 && ids[k] == ids[k - 1]) at = from;
                from = at;
                for (; at < rows.size() && rows[at].recordID < ids[k]; ++at) {
                }
                for (; read && at < rows.size() && rows[at].recordID == ids[k]; ++at) {
                    const ZTRecordRow& row = rows[at];
                    if ((row.flags & ZTRec::kFlagMember) || row.typeID == 0) continue;
                    const auto field = std::find(fieldIDs.begin(), fieldIDs.end(), row.typeID);
                    if (field == fieldIDs.end()) continue;
                    // A link shares its owner's value number: the chain is the linked value's
                    // text, read into the field's next string.
                    read = rec.readRowValue(row.valueID, keys.data() + at * lenKey,
                                            &nextSlot(std::size_t(field - fieldIDs.begin())));
                }
                if (read) endRecord(k);
            }
            if (read) return 0;
        }
        // 0 or 1: the cursor stands on a row (1: the walk of the last record ended on the next
        // record's first row, where this one's rows start when it follows); -1 on none.
        int r = -1;
        for (std::size_t k = 0; k < count; ++k) {
            const uint32_t recordID = ids[k];
            startRecord();
            for (int walked = 0; r >= 0 && rec.recordID < recordID && walked < kWalkOver; ++walked)
                r = rec.skip(1);
            if (r < 0 || rec.recordID != recordID) r = rec.seek(recordID, 0, 0, "");
            // The record's rows stand together, by field: a walk to the record's end.
            for (; r >= 0 && rec.recordID == recordID; r = rec.skip(1)) {
                if (rec.isMemberRow() || !wanted(rec.typeID)) continue;
                // A link shares its owner's value number: the chain is the linked value's text.
                if (rec.readChain(rec.valueID, &text))
                    takeRow(rec.typeID, std::string_view(text.text, text.length));
            }
            endRecord(k);
        }
        return 0;
    });
}

ZTExportFields::ZTExportFields(ZTFile* file, uint32_t setID, int fieldsMode)
    : file_(file), mode_(fieldsMode), structure_(file, setID) {
    if (setID != 0) (void)structure_.load();
}

void ZTExportFields::useStructure() {
    fieldIDs.assign(structure_.data, structure_.data + structure_.size);
    infos.assign(fieldIDs.size(), ZTFieldInfo{});
}

std::vector<uint32_t> ZTExportFields::recordFields(uint32_t recordID) {
    std::vector<uint32_t> fields;
    ZTArray<ZTFile::RowType> types;
    file_->getRowTypes(recordID, &types);
    std::vector<uint32_t> own;
    for (uint32_t i = 0; i < types.size; ++i)
        if (!(types[i].flags & ZTRec::kFlagMember)) own.push_back(types[i].fieldID);
    const uint32_t fixed = mode_ == kStructureOnly ? structure_.getFixedCount() : structure_.size;
    for (uint32_t i = 0; i < fixed && i < structure_.size; ++i) {
        auto at = std::find(own.begin(), own.end(), structure_[i]);
        if (at == own.end()) continue;
        fields.push_back(*at);
        own.erase(at);
    }
    if (mode_ != kStructureOnly) fields.insert(fields.end(), own.begin(), own.end());
    return fields;
}

void ZTExportFields::getRecordInfo(uint32_t recordID) {
    std::vector<std::string> values;
    for (uint32_t field : recordFields(recordID)) {
        readFieldValues(file_, recordID, field, &values);
        if (values.empty()) continue;
        auto at = std::find(fieldIDs.begin(), fieldIDs.end(), field);
        std::size_t index = std::size_t(at - fieldIDs.begin());
        if (at == fieldIDs.end()) {
            fieldIDs.push_back(field);
            infos.push_back(ZTFieldInfo{});
        }
        ZTFieldInfo& info = infos[index];
        for (const std::string& v : values) setFieldType(&info, file_, v);
        info.count = std::max(info.count, int(values.size()));
    }
}
