/*
 * Compiles a search condition on a database file with ZTTranslator and tests records against it.
 * compile must come first: it stores the code with the output opcode appended and remembers the
 * file. On its first call, accepts builds a record and an expression on that file and reuses them
 * for every later record. Each record is read and evaluated, and its result text is judged by
 * isTrue. An empty or uncompiled formula accepts every record.
 */
#include "ztdb/search/ztsearchformula.h"

#include "ztdb/formulas/ztformula.h"
#include "ztdb/records/ztrecord.h"

ZTSearchFormula::ZTSearchFormula() = default;
ZTSearchFormula::~ZTSearchFormula() = default;

void ZTSearchFormula::clear() {
    code_.clear();
    expression_.reset();
    record_.reset();
    file_ = nullptr;
}

bool ZTSearchFormula::compile(ZTFile* file, const char* text) {
    // Clearing first means a failed compile leaves an empty formula, which accepts every record.
    clear();
    if (file == nullptr) return false;
    ZTTranslator translator(file);
    const char* code = nullptr;
    if (translator.translate(text ? text : "", &code) != ZTTranslator::kOk || code == nullptr ||
        *code == 0)
        return false;
    code_.assign(code);
    // The opcode at the end makes evaluation write its result into out.
    code_.insert(ZTStr::kEnd, "o");
    file_ = file;
    return true;
}

bool ZTSearchFormula::accepts(uint32_t recordID) {
    if (isEmpty()) return true;
    if (!record_) record_ = std::make_unique<ZTRecord>(file_, nullptr, nullptr, nullptr);
    if (!expression_) {
        expression_ = std::make_unique<ZTExpression>();
        expression_->setFile(file_);
    }
    record_->read(recordID);
    ZTStr out;
    // A failed evaluation leaves no true text: the record is not taken.
    (void)expression_->evaluate(&out, record_.get(), code_.text, 0, 0);
    return isTrue(out.text);
}

bool ZTSearchFormula::isTrue(const char* result) {
    const char* p = result ? result : "";
    // "+007" skips the sign, finds only digits, one of them non-zero, and passes; "0", "-", "1.5"
    // and "" fail.
    if (*p == '-' || *p == '+') ++p;
    if (!*p) return false;
    bool nonZero = false;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        if (*p != '0') nonZero = true;
    }
    return nonZero;
}
