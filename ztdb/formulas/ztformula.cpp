// The formula evaluator, its function library, the set-order record finder and ZTFormula.
#include "ztdb/formulas/ztformula.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/ansi_text.h"
#include "ztdb/cursors/ztatom.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/records/ztname.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/util/ztdatetime.h"
#include "ztdb/values/ztfilter.h"

// ---- numbers ----

namespace {

// Cuts trailing zeros after a point, then the point; "-0" becomes "0".
std::string trimDecimals(std::string s) {
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s == "-0" || s.empty()) s = "0";
    return s;
}

}  // namespace

namespace ztformula {

bool readNumber(const char* text, double* v) {
    if (!text) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* start = p;
    int digits = 0;
    bool point = false;
    for (;; ++p) {
        if (*p >= '0' && *p <= '9') {
            ++digits;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (!(*q >= '0' && *q <= '9')) return false;
        while (*q >= '0' && *q <= '9') ++q;
        p = q;
    }
    if (*p) return false;
    double value = 0;
    auto [end, ec] = std::from_chars(start, p, value);
    if (ec != std::errc() || end != p) return false;
    *v = negative ? -value : value;
    return true;
}

std::string writeNumber(double v) {
    if (!std::isfinite(v)) return kFormulaError;
    if (v == 0) return "0";
    // Fixed notation of a large number can run to 300 digits and more.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 14);
    if (ec != std::errc()) return kFormulaError;
    return trimDecimals(std::string(buf, end));
}

}  // namespace ztformula

namespace {

using ztformula::readNumber;
using ztformula::writeNumber;

// The head of a stored text: what stands before its first tagged section.
std::string headOf(const char* text) {
    if (!text) return std::string();
    const char* tag = std::strchr(text, ZTStr::kTagEscape);
    return tag ? std::string(text, size_t(tag - text)) : std::string(text);
}

// Whole numbers that fit the engine's 32-bit IDs.
bool readId(const std::string& text, uint32_t* id) {
    double v;
    if (!readNumber(text.c_str(), &v) || v < 0 || v > 4294967295.0 || v != std::floor(v))
        return false;
    *id = uint32_t(v);
    return true;
}

bool readInt(const std::string& text, int64_t* n) {
    double v;
    if (!readNumber(text.c_str(), &v) || v < -1e15 || v > 1e15) return false;
    *n = int64_t(std::trunc(v));
    return true;
}

// x rounded to n decimals, halves away from zero, on the shortest decimal form of x (so that
// 2.345, which is stored a little below, still rounds up as written).
std::string roundDecimal(double x, int n) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    if (ec != std::errc()) return kFormulaError;
    std::string s(buf, end);
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.erase(0, 1);
    size_t point = s.find('.');
    if (point == std::string::npos) {
        point = s.size();
        s += '.';
    }
    const size_t keep = point + 1 + size_t(n);
    while (s.size() < keep + 1) s += '0';
    const bool up = s[keep] >= '5';
    s.resize(keep);
    if (up) {
        // Carry from the last kept digit leftwards over the point.
        int i = int(s.size()) - 1;
        for (; i >= 0; --i) {
            if (s[size_t(i)] == '.') continue;
            if (s[size_t(i)] == '9') {
                s[size_t(i)] = '0';
            } else {
                ++s[size_t(i)];
                break;
            }
        }
        if (i < 0) s.insert(s.begin(), '1');
    }
    if (negative) s.insert(s.begin(), '-');
    return trimDecimals(std::move(s));
}

ZTSetOrderFinder gSetOrderFinder;
ZTFormulaLinks gFileLinks;

}  // namespace

// ---- record finder ----

namespace {

// Where a member stands in its set's order: the first of its membership rows in the value
// index of the set (key, then value number, then flags, as the index orders them).
struct SetPlace {
    std::string key;
    uint32_t valueID = 0;
    uint8_t flags = 0;
    bool before(const SetPlace& o) const {
        if (int c = key.compare(o.key)) return c < 0;
        if (valueID != o.valueID) return valueID < o.valueID;
        return flags < o.flags;
    }
};

// The record's place in the set; false when it is no member.
bool placeInSet(ZTFile* file, uint32_t recordID, uint32_t setID, SetPlace* place) {
    const size_t lenKey = size_t(file->getLenKey());
    ZTReadBracket bracket(file);
    ZTRec rows(file);
    bool member = false;
    for (int r = rows.seek(recordID, setID, 0, ""); r == 0; r = rows.skip(1)) {
        if (rows.recordID != recordID || rows.typeID != setID) break;
        const char* d = rows.rowKey();
        if (!rows.isMemberRow() || !d) continue;
        SetPlace here{std::string(d, lenKey), rows.valueID, rows.flags};
        if (!member || here.before(*place)) *place = here;
        member = true;
    }
    return member;
}

// Whether the record holds the value in the field: first by the value its membership row is
// tied to (a link row's value number), else by each of its values of the field.
bool holdsValue(ZTFile* file, uint32_t recordID, uint32_t fieldID, uint32_t tiedValue,
                CFilterElem& exact) {
    ZTStr text;
    auto passes = [&](uint32_t valueID) {
        if (!ZTRec(file).readChain(valueID, &text)) return false;
        exact.reset();
        return exact.test(headOf(text.text).c_str(), true, true);
    };
    if (tiedValue != 0 && passes(tiedValue)) return true;
    ZTRec rows(file);
    for (int r = rows.seek(recordID, fieldID, 0, ""); r == 0; r = rows.skip(1)) {
        if (rows.recordID != recordID || rows.typeID != fieldID) break;
        if (!rows.isMemberRow() && rows.valueID != tiedValue && passes(rows.valueID)) return true;
    }
    return false;
}

}  // namespace

uint32_t ZTSetOrderFinder::findRecord(ZTFile* file, uint32_t setID, uint32_t fieldID,
                                      const char* value) {
    if (!file || !file->isUsable() || !setID || !fieldID || !value || !*value) return 0;
    CFilterElem exact(fieldID, file->getKeyLengths());
    exact.setExact(value);
    char key[256];
    file->makeKey(value, key, true, false, false, false);
    const size_t lenKey = size_t(file->getLenKey());
    // The set's first field orders the set: a scan of the set for the value starts at the
    // value's key among the membership rows (each tied to a value of that field) and takes the
    // first member that holds it. One pass over the rows of that key, stopped at the first.
    if (file->getSetFirstField(setID) == fieldID) {
        ZTReadBracket bracket(file);
        ZTRec rows(file);
        for (int r = rows.seekInType(setID, value, false, false, false); r == 0;
             r = rows.skipInType(1, false, false)) {
            const char* d = rows.rowKey();
            const int order = d ? std::memcmp(d, key, lenKey) : 1;
            if (rows.typeID != setID || order > 0) break;
            if (order < 0 || !rows.isMemberRow()) continue;
            // An untied row ("?") stands for a member without values of the field.
            if (!rows.isLinkRow()) continue;
            if (holdsValue(file, rows.recordID, fieldID, rows.valueID, exact)) return rows.recordID;
        }
        return 0;
    }
    // The records whose field holds the value: the rows of the value's key in the field's value
    // index, each tested with the exact condition.
    std::vector<uint32_t> holders;
    {
        ZTReadBracket bracket(file);
        // The row cursor, not a value cursor: a link row stays where it stands in the index
        // (its key is the linked text's) instead of being replaced by its owner.
        ZTRec rows(file);
        ZTStr text;
        for (int r = rows.seekInType(fieldID, value, false, false, false); r == 0;
             r = rows.skipInType(1, false, false)) {
            // The seek lands on the first row of the key without its tail: rows before the
            // value's own key are passed over.
            const char* d = rows.rowKey();
            const int order = d ? std::memcmp(d, key, lenKey) : 1;
            if (rows.typeID != fieldID || order > 0) break;
            if (order < 0 || !rows.readChain(rows.valueID, &text)) continue;
            exact.reset();
            if (exact.test(headOf(text.text).c_str(), true, true)) holders.push_back(rows.recordID);
        }
    }
    // Of the holders that are members, the one that comes first in the set's order.
    uint32_t best = 0;
    SetPlace bestPlace, place;
    for (uint32_t record : holders) {
        if (record == best || !placeInSet(file, record, setID, &place)) continue;
        if (!best || place.before(bestPlace)) {
            best = record;
            bestPlace = place;
        }
    }
    return best;
}

// ---- link steps ----

uint32_t ZTFormulaLinks::linkTarget(ZTRecord* record, uint32_t i) {
    return record ? record->getLinkID(i) : 0;
}

uint32_t ZTFormulaLinks::storedLinkTarget(ZTFile* file, uint32_t recordID, uint32_t fieldID) {
    if (!file || !file->isUsable() || !recordID || !fieldID) return 0;
    ZTAtom atom(file, ZTAtom::kModeKeysOnly);
    if (atom.find(recordID, fieldID, 0, "", nullptr, false) != 0) return 0;
    if (atom.recordID != recordID || atom.typeID != fieldID || !atom.isLinkRow()) return 0;
    return atom.linkRecord;
}

bool ZTFormulaLinks::storedText(ZTFile* file, uint32_t recordID, uint32_t fieldID, ZTStr* out) {
    out->clear();
    if (!file || !file->isUsable() || !recordID || !fieldID) return false;
    if (!file->getValue(fieldID, recordID, out, true)) return false;
    out->assign(headOf(out->text).c_str());
    return true;
}

bool ZTFormulaLinks::linkedText(ZTRecord* record, uint32_t i, uint32_t fieldID, ZTStr* out) {
    out->clear();
    if (!record) return false;
    // A link to its target's first value of the field holds that value's text, read with the
    // image: no seek of the target's rows and no read of its chain again.
    ZTFile* file = record->getFile();
    if (file && file->isUsable() && record->linksToFirstOf(i, fieldID)) {
        out->assign(headOf(record->getText(i)).c_str());
        return true;
    }
    return storedText(file, linkTarget(record, i), fieldID, out);
}

bool ZTFormulaLinks::storeResult(ZTRecord* record, uint32_t i, const char* text) {
    return record && record->setValue(i, text, true);
}

// ---- the run ----

// One run of code against a record: the working code, the stack and the budget.
class ZTExpression::Run {
  public:
    Run(ZTExpression* e, ZTRecord* record, uint32_t valueIndex)
        : e_(e), record_(record && record->getFile() ? record : nullptr), valueIndex_(valueIndex) {
        file_ = record && record->getFile() ? record->getFile() : e->file_;
        finder_ = e->finder_ ? e->finder_ : &gSetOrderFinder;
        links_ = e->links_ ? e->links_ : &gFileLinks;
    }

    bool run(const char* code) {
        frames_.clear();
        unread_ = 0;
        insert(code ? std::string(code) : std::string());
        uint64_t steps = 0;
        int op;
        while ((op = next()) >= 0) {
            if (++steps > kMaxSteps || unread_ > kMaxWorkingCode) {
                // Code that keeps inserting itself: the whole result is an error.
                e_->output_.assign(kFormulaError);
                stack_().clear();
                return false;
            }
            if (op == ' ' || op == '\t' || op == '\r' || op == '\n') continue;
            step(static_cast<unsigned char>(op));
        }
        if (damaged_) {
            e_->output_.assign(kFormulaError);
            stack_().clear();
        }
        return true;
    }

    bool anyFieldRead = false;
    bool allFound = true;

  private:
    std::vector<std::string>& stack_() { return e_->stack_; }

    void push(std::string v) { stack_().push_back(std::move(v)); }
    void pushNumber(double v) { push(writeNumber(v)); }
    void pushError() { push(kFormulaError); }

    // Checks the top n values: fewer than n, or an error among them (when checkErrors), pops
    // them and pushes the error. Otherwise copies them into args (first to last) and pops.
    bool take(uint32_t n, std::string* args, bool checkErrors = true) {
        auto& s = stack_();
        bool ok = s.size() >= n;
        if (ok && checkErrors)
            for (size_t i = s.size() - n; i < s.size(); ++i)
                if (s[i] == kFormulaError) ok = false;
        if (!ok) {
            s.resize(s.size() >= n ? s.size() - n : 0);
            pushError();
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) args[i] = std::move(s[s.size() - n + i]);
        s.resize(s.size() - n);
        return true;
    }

    // The working code is a stack of pieces: inserted code is read first, then what followed
    // the insertion, so an insert costs its own length only, however long the rest is.
    void insert(std::string code) {
        if (code.empty()) return;
        unread_ += code.size();
        frames_.push_back({std::move(code), 0});
    }

    int next() {
        while (!frames_.empty() && frames_.back().pos >= frames_.back().code.size())
            frames_.pop_back();
        if (frames_.empty()) return -1;
        --unread_;
        Frame& f = frames_.back();
        return static_cast<unsigned char>(f.code[f.pos++]);
    }

    void skipRest() {
        frames_.clear();
        unread_ = 0;
    }

    bool readLiteral() {
        if (unread_ < 4) return false;
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = next();
            if (c < '0' || c > '9') return false;
            n = n * 10 + uint32_t(c - '0');
        }
        if (unread_ < n) return false;
        std::string text;
        text.reserve(n);
        while (text.size() < n) {
            Frame& f = frames_.back();
            if (f.pos >= f.code.size()) {
                frames_.pop_back();
                continue;
            }
            const size_t take = std::min<size_t>(n - text.size(), f.code.size() - f.pos);
            text.append(f.code, f.pos, take);
            f.pos += take;
            unread_ -= take;
        }
        push(std::move(text));
        return true;
    }

    // The index of the value of the field that a read at this point means: the value index for
    // the current field, the first value for others. -1 with *empty when the field has none;
    // -1 without it when the index is past the field's values.
    int valueOf(uint32_t field, bool* empty) {
        *empty = false;
        if (e_->currentField_ == 0) e_->currentField_ = field;
        const uint32_t index = field == e_->currentField_ ? valueIndex_ : 0;
        const int first = record_->indexOf(field);
        if (first < 0) {
            *empty = true;
            return -1;
        }
        const uint64_t i = uint64_t(first) + index;
        if (i > 0xFFFFFFFEu || !record_->loadValues(uint32_t(i)) ||
            record_->getTypeID(uint32_t(i)) != field)
            return -1;
        return int(i);
    }

    void step(unsigned char op) {
        std::string a[3];
        switch (op) {
            case 's':
                if (!readLiteral()) {
                    // A damaged literal: nothing after it can be read.
                    damaged_ = true;
                    skipRest();
                }
                return;
            case 'o':
                if (stack_().empty()) {
                    e_->output_.insert(ZTStr::kEnd, kFormulaError);
                } else {
                    e_->output_.insert(ZTStr::kEnd, stack_().back().c_str());
                    stack_().pop_back();
                }
                return;
            case 'v':
            case 'G': {
                if (!take(1, a)) return;
                uint32_t field;
                if (!readId(a[0], &field) || field == 0 || !record_) return pushError();
                anyFieldRead = true;
                bool empty;
                const int i = valueOf(field, &empty);
                if (op == 'G') {
                    const uint32_t target = i >= 0 ? links_->linkTarget(record_, uint32_t(i)) : 0;
                    return push(std::to_string(target));
                }
                if (i >= 0) return push(headOf(record_->getText(uint32_t(i))));
                if (empty) return push(std::string());
                allFound = false;
                return pushError();
            }
            case 't':
            case 'T': {
                if (!take(1, a)) return;
                uint32_t id = 0;
                if (file_ && file_->isUsable())
                    id = op == 't' ? file_->findField(a[0].c_str()) : file_->findSet(a[0].c_str());
                // A field or set may also be given by its ID, as in link(12, 5).
                if (!id && !readId(a[0], &id)) id = 0;
                return id ? push(std::to_string(id)) : pushError();
            }
            case 'l':
                if (take(1, a)) pushNumber(double(a[0].size()));
                return;
            case 'm': {
                if (!take(3, a)) return;
                int64_t start, count;
                if (!readInt(a[1], &start) || !readInt(a[2], &count)) return pushError();
                if (start < 1) start = 1;
                if (count <= 0 || uint64_t(start) > a[0].size()) return push(std::string());
                return push(a[0].substr(size_t(start - 1), size_t(count)));
            }
            case 'a':
                if (take(2, a)) push(a[0] + a[1]);
                return;
            case 'f':
                if (take(2, a)) {
                    const size_t at = a[1].find(a[0]);
                    pushNumber(at == std::string::npos ? 0 : double(at + 1));
                }
                return;
            case '+': {
                if (!take(2, a)) return;
                double x, y;
                if (readNumber(a[0].c_str(), &x) && readNumber(a[1].c_str(), &y))
                    return pushNumber(x + y);
                return push(a[0] + a[1]);
            }
            case '-':
            case '*':
            case '/':
            case '&':
            case '|': {
                if (!take(2, a)) return;
                double x, y;
                if (!readNumber(a[0].c_str(), &x) || !readNumber(a[1].c_str(), &y))
                    return pushError();
                switch (op) {
                    case '-':
                        return pushNumber(x - y);
                    case '*':
                        return pushNumber(x * y);
                    case '/':
                        return y == 0 ? pushError() : pushNumber(x / y);
                    case '&':
                        return push(x != 0 && y != 0 ? "1" : "0");
                    default:
                        return push(x == 0 && y == 0 ? "0" : "1");
                }
            }
            case '=':
            case '#':
                if (take(2, a)) push((a[0] == a[1]) == (op == '=') ? "1" : "0");
                return;
            case '<':
            case '>':
            case '{':
            case '}': {
                if (!take(2, a)) return;
                double x, y, d;
                if (readNumber(a[0].c_str(), &x) && readNumber(a[1].c_str(), &y)) {
                    d = x - y;
                } else {
                    const int c = std::string_view(a[0]).compare(a[1]);  // unsigned bytes
                    d = c < 0 ? -1 : c > 0 ? 1 : 0;
                }
                bool holds = op == '<' ? d < 0 : op == '>' ? d > 0 : op == '{' ? d <= 0 : d >= 0;
                return push(holds ? "1" : "0");
            }
            case 'i': {
                if (!take(3, a, false)) return;
                double c;
                if (!readNumber(a[0].c_str(), &c)) return pushError();
                return push(c != 0 ? std::move(a[1]) : std::move(a[2]));
            }
            case 'R': {
                if (!take(2, a)) return;
                double x, n;
                if (!readNumber(a[0].c_str(), &x) || !readNumber(a[1].c_str(), &n) || n < 0 ||
                    n > 14 || n != std::floor(n) || !std::isfinite(x))
                    return pushError();
                return push(roundDecimal(x, int(n)));
            }
            case 'c':
                if (take(1, a)) {
                    ZTStr s;
                    s.assign(a[0].c_str());
                    s.fold(nullptr);
                    push(s.text);
                }
                return;
            case 'U':
            case 'u':
                if (take(1, a)) {
                    if (op == 'U')
                        qv::ansiUpperInPlace(a[0]);
                    else
                        qv::ansiLowerInPlace(a[0]);
                    push(std::move(a[0]));
                }
                return;
            case 'I':
                if (take(1, a)) insert(std::move(a[0]));
                return;
            case 'J': {
                if (!take(2, a)) return;
                uint32_t record, field;
                if (!readId(a[0], &record) || !readId(a[1], &field)) return pushError();
                return push(std::to_string(links_->storedLinkTarget(file_, record, field)));
            }
            case 'g': {
                if (!take(2, a)) return;
                uint32_t record, field;
                if (!readId(a[0], &record) || !readId(a[1], &field) || record == 0)
                    return pushError();
                ZTStr text;
                links_->storedText(file_, record, field, &text);
                return push(text.text);
            }
            case 'L': {
                if (!take(2, a)) return;
                uint32_t record, field;
                if (!readId(a[0], &record) || !readId(a[1], &field)) return pushError();
                return push(linkDirective(record, field));
            }
            case 0xA7: {
                if (!take(2, a)) return;
                uint32_t set, n, field = 0;
                if (!readId(a[0], &set) || !readId(a[1], &n)) return pushError();
                if (n >= 1) field = nthField(set, n);
                return field ? push(std::to_string(field)) : pushError();
            }
            case 'F': {
                if (!take(3, a)) return;
                uint32_t set, field;
                if (!readId(a[0], &set) || !readId(a[1], &field) || a[2].empty())
                    return pushError();
                return push(std::to_string(finder_->findRecord(file_, set, field, a[2].c_str())));
            }
            case '.':
                if (take(2, a)) push(a[0] + "." + a[1]);
                return;
            case 0xB0:
                if (take(1, a)) push(followPath(a[0]));
                return;
            case 'A':
                if (take(3, a)) push(autoLink(a[0], a[1], a[2]));
                return;
            case 'D':
            case 'M':
            case 'Y': {
                if (!take(1, a)) return;
                ZTDateTime d;
                if (!d.parse(a[0].c_str())) return pushError();
                return push(std::to_string(op == 'D' ? d.day : op == 'M' ? d.month : d.year));
            }
            case '[': {
                if (!take(1, a)) return;
                ZTDateTime d;
                if (!d.parse(a[0].c_str())) return pushError();
                return push(std::to_string(d.toDayNumber()));
            }
            case ']': {
                if (!take(1, a)) return;
                double n;
                ZTDateTime d;
                if (!readNumber(a[0].c_str(), &n) || n != std::floor(n) || n < -2147483648.0 ||
                    n > 2147483647.0 || !d.fromDayNumber(int32_t(n)))
                    return pushError();
                ZTStr out;
                return push(d.format(&out, false));
            }
            case 'N': {
                ZTDateTime d;
                d.setNow(ZTDateTime::Clock::kUtc);
                char hm[6] = {char('0' + d.hour / 10 % 10),   char('0' + d.hour % 10),   ':',
                              char('0' + d.minute / 10 % 10), char('0' + d.minute % 10), 0};
                return push(hm);
            }
            case 'r':
                if (take(3, a)) {
                    ZTStr s;
                    s.assign(a[0].c_str());
                    s.replaceAll(a[1].c_str(), a[2].c_str());
                    push(s.text);
                }
                return;
            default:
                return;  // unknown bytes are skipped
        }
    }

    static std::string linkDirective(uint32_t record, uint32_t field) {
        return "##LINKTO:" + std::to_string(record) + "," + std::to_string(field);
    }

    uint32_t nthField(uint32_t set, uint32_t n) {
        if (!file_ || !file_->isUsable() || set == 0) return 0;
        if (n == 1) return file_->getSetFirstField(set);
        ZTSetDef def(file_, nullptr);
        def.read(set);
        return n <= def.getFieldCount() ? def.getFieldID(n - 1) : 0;
    }

    uint32_t fieldNamed(const std::string& name) {
        return file_ && file_->isUsable() ? file_->findField(name.c_str()) : 0;
    }

    // a.b.c: field c of the record that field b of the record linked by this record's field a
    // links to. Each step is looked up and followed here; nothing is built into code.
    std::string followPath(const std::string& path) {
        size_t from = 0, dot = path.find('.');
        if (dot == std::string::npos || !record_) return kFormulaError;
        uint32_t field = fieldNamed(path.substr(0, dot));
        if (!field) return kFormulaError;
        anyFieldRead = true;
        bool empty;
        const int i = valueOf(field, &empty);
        uint32_t record = i >= 0 ? links_->linkTarget(record_, uint32_t(i)) : 0;
        if (record && path.find('.', dot + 1) == std::string::npos) {
            field = fieldNamed(path.substr(dot + 1));
            if (!field) return kFormulaError;
            ZTStr text;
            links_->linkedText(record_, uint32_t(i), field, &text);
            return text.text;
        }
        for (from = dot + 1; (dot = path.find('.', from)) != std::string::npos; from = dot + 1) {
            field = fieldNamed(path.substr(from, dot - from));
            if (!field || !record) return kFormulaError;
            record = links_->storedLinkTarget(file_, record, field);
        }
        field = fieldNamed(path.substr(from));
        if (!field || !record) return kFormulaError;
        ZTStr text;
        links_->storedText(file_, record, field, &text);
        return text.text;
    }

    // The link directive to the set's record whose field (the set's first field when the name
    // is empty) holds the value exactly.
    std::string autoLink(const std::string& setName, const std::string& fieldName,
                         const std::string& value) {
        if (!file_ || !file_->isUsable() || value.empty()) return kFormulaError;
        const uint32_t set = file_->findSet(setName.c_str());
        const uint32_t first = set ? nthField(set, 1) : 0;
        if (!first) return kFormulaError;
        const uint32_t field = fieldName.empty() ? first : fieldNamed(fieldName);
        if (!field) return kFormulaError;
        const uint32_t record = finder_->findRecord(file_, set, field, value.c_str());
        return record ? linkDirective(record, first) : kFormulaError;
    }

    ZTExpression* e_;
    ZTRecord* record_;
    uint32_t valueIndex_;
    ZTFile* file_;
    ZTRecordFinder* finder_;
    ZTFormulaLinks* links_;
    struct Frame {
        std::string code;
        size_t pos;
    };
    std::vector<Frame> frames_;
    uint64_t unread_ = 0;
    bool damaged_ = false;
};

// ---- ZTExpression ----

ZTExpression::ZTExpression() = default;

ZTExpression::ZTExpression(const char* code, uint32_t field, ZTFormulaMode mode)
    : mode_(mode), field_(field) {
    code_.assign(code);
}

ZTExpression::~ZTExpression() = default;

void ZTExpression::setRecordFinder(ZTRecordFinder* finder) {
    finder_ = finder;
}

void ZTExpression::setLinks(ZTFormulaLinks* links) {
    links_ = links;
}

bool ZTExpression::evaluate(ZTStr* result, ZTRecord* record, const char* code,
                            uint32_t currentField, uint32_t valueIndex) {
    output_.clear();
    stack_.clear();
    currentField_ = currentField;
    Run run(this, record, valueIndex);
    const bool finished = run.run(code ? code : code_.text);
    stack_.clear();
    if (result) result->assign(output_.text);
    if (!finished) return false;
    if (!run.allFound) return false;
    if (!run.anyFieldRead || currentField == 0xFFFFFFFFu) return valueIndex == 0;
    return true;
}

// ---- ZTFormula ----

ZTFormula::~ZTFormula() {
    clear();
}

void ZTFormula::clear() {
    for (ZTExpression* e : expressions_)
        if (e->isOwned()) delete e;
    expressions_.clear();
}

void ZTFormula::add(ZTExpression* expression) {
    if (expression) expressions_.push_back(expression);
}

ZTExpression* ZTFormula::addExpr(const char* code, uint32_t field, ZTFormulaMode mode) {
    auto* e = new ZTExpression(code, field, mode);
    e->setOwned(true);
    expressions_.push_back(e);
    return e;
}

namespace {
// Stores a result into an existing value. A result equal to the value's head leaves the value as
// stored, with its typed forms, links and attributes; a changed value keeps its own attributes
// (its formula may be one of them), as a computed value does.
bool storeInto(ZTRecord* record, uint32_t i, ZTStr* result, ZTFormulaLinks* links) {
    const char* stored = record->getText(i);
    if (!stored) return false;
    if (headOf(stored) == result->text) return false;
    const bool directive = std::strncmp(result->text, "##LINKTO:", 9) == 0 ||
                           std::strncmp(result->text, "##KEEP", 6) == 0;
    ZTStr attributes;
    record->getValueTag(i, 'a', &attributes);
    if (attributes.length && !directive) result->setTag('a', attributes);
    return links->storeResult(record, i, result->text);
}
}  // namespace

uint32_t ZTFormula::apply(ZTRecord* record, uint32_t currentField) {
    if (!record || !record->getFile()) return 0;
    ZTFormulaLinks* links = links_ ? links_ : &gFileLinks;
    uint32_t set = 0;
    for (ZTExpression* e : expressions_) {
        const uint32_t f = e->getField();
        if (e->getMode() == ZTExpression::kModeEmpty) {
            int i = record->indexOf(f);
            for (; i >= 0 && uint32_t(i) < record->getValueCount(); ++i) {
                if (record->getTypeID(uint32_t(i)) != f) break;
                if (links->storeResult(record, uint32_t(i), "")) ++set;
                if (f != currentField) break;
            }
            continue;
        }
        const int first = record->indexOf(f);
        const int last = record->lastIndexOf(f);
        const uint32_t n = uint32_t(last - first + 1);
        if (links_) e->setLinks(links_);
        ZTStr result;
        for (uint32_t i = 0; i < n; ++i) {
            if (!e->evaluate(&result, record, nullptr, currentField, i)) break;
            if (e->getMode() == ZTExpression::kModeAppend) {
                const int at = record->insertValue(~0u, f, 0);
                if (at < 0) continue;
                if (links->storeResult(record, uint32_t(at), result.text))
                    ++set;
                else
                    (void)record->removeValue(uint32_t(at));  // no empty value for a refusal
            } else if (first >= 0 && storeInto(record, uint32_t(first) + i, &result, links)) {
                ++set;
            }
        }
    }
    return set;
}
