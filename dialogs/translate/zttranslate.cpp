#include "dialogs/translate/zttranslate.h"

#include <cstdio>
#include <cstring>

#include "ztdb/file/ztfile.h"

ZTTranslate::ZTTranslate(ZTFile* file) : file_(file) {}

void ZTTranslate::begin() {
    code_.clear();
    fieldName_.assign("");
    text_.clear();
    fieldID_ = 0;
    written_ = false;
    mode_ = Mode::kText;
}

void ZTTranslate::writeLiteral(const char* text, uint32_t length) {
    // A text longer than one literal goes in pieces, each an item of its own, so the joins put
    // it back together when the code runs.
    uint32_t done = 0;
    do {
        const uint32_t n = length - done < kMaxLiteral ? length - done : kMaxLiteral;
        char head[8];
        std::snprintf(head, sizeof head, "s%04u", unsigned(n));
        code_ += head;
        code_.append(text + done, n);
        if (written_) code_ += 'a';
        written_ = true;
        done += n;
    } while (done < length);
}

void ZTTranslate::writeField() {
    uint32_t id = fieldID_;
    if (id == 0 && file_ && fieldName_.length) id = file_->findField(fieldName_.text);
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%u", unsigned(id));
    const bool hadItem = written_;
    written_ = false;  // the 'v' belongs to the literal; the join comes after it
    writeLiteral(digits, uint32_t(n));
    code_ += hadItem ? "va" : "v";
    written_ = true;
    fieldName_.assign("");
}

void ZTTranslate::writeText() {
    writeLiteral(text_.data(), uint32_t(text_.size()));
    text_.clear();
}

std::string ZTTranslate::translate(const char* sentence, bool parse) {
    begin();
    sentence_.assign(sentence);
    if (!parse) {
        text_ = sentence ? sentence : "";
        writeText();
        return result();
    }
    for (const char* p = sentence ? sentence : ""; *p; ++p) {
        if (*p == '<') {
            if (mode_ == Mode::kText && !text_.empty()) writeText();
            mode_ = Mode::kField;
        } else if (*p == '>') {
            if (mode_ == Mode::kField && fieldName_.length) writeField();
            mode_ = Mode::kText;
        } else if (mode_ == Mode::kField) {
            fieldName_.insert(ZTStr::kEnd, *p);
        } else {
            text_ += *p;
        }
    }
    // A field name left open at the end is written as the field it names.
    if (mode_ == Mode::kField && fieldName_.length) writeField();
    if (mode_ == Mode::kText && (!text_.empty() || !written_)) writeText();
    if (!written_) writeText();
    return result();
}

std::string ZTTranslate::translateField(const char* name) {
    begin();
    fieldName_.assign(name);
    writeField();
    return result();
}

std::string ZTTranslate::translateField(uint32_t fieldID) {
    begin();
    fieldID_ = fieldID;
    writeField();
    fieldID_ = 0;
    return result();
}

std::string ZTTranslate::translateTxt(const char* text) {
    begin();
    text_ = text ? text : "";
    writeText();
    return result();
}
