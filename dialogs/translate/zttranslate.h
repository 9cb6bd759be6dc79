#pragma once
// Writes formula code directly for plain text, fields and sentences that mix them ("Dear
// <Name>,"), without the formula compiler: a text is a literal, a field its ID as a literal
// followed by the field-value opcode 'v', and items after the first are each followed by the
// join opcode 'a'. Texts are stored text (Windows-1252 bytes) and are taken as they are: no
// quoting, no escapes.
//
// A literal holds at most 9,999 bytes (its length is four digits): a longer text is written as
// several literals joined, so it reads back whole.
#include <cstdint>
#include <string>

#include "ztdb/util/ztstr.h"

class ZTFile;

class ZTTranslate {
  public:
    // The longest literal the code can hold.
    static constexpr uint32_t kMaxLiteral = 9999;

    // Fields are looked up in file (null: every name is unknown, ID 0).
    explicit ZTTranslate(ZTFile* file);

    // The code of the sentence. Without parse it is one text; with parse "<" starts a field name
    // and ">" ends it, the rest is text. An empty sentence gives the empty literal "s0000".
    std::string translate(const char* sentence, bool parse);
    // The code of the field of that name (ID 0 when the database does not know it).
    std::string translateField(const char* name);
    // The code of the field of that ID.
    std::string translateField(uint32_t fieldID);
    // The code of one text.
    std::string translateTxt(const char* text);

  private:
    enum class Mode { kField = 1, kText = 2 };

    void begin();
    void writeLiteral(const char* text, uint32_t length);
    void writeField();
    void writeText();
    const std::string& result() const { return code_; }

    Mode mode_ = Mode::kText;
    ZTStr sentence_;
    ZTStr fieldName_;
    uint32_t fieldID_ = 0;  // 0: look fieldName_ up
    std::string text_;
    std::string code_;
    bool written_ = false;
    ZTFile* file_;
};
