// The formula compiler: lexing, operators rewritten into call form, and code emission.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ztdb/file/ztfile.h"
#include "ztdb/formulas/ztformula.h"

namespace {

// Token codes.
enum : uint32_t {
    // Literals carry their text in Tok::text, names carry their folded name, and keywords and
    // operators carry empty text. The converter reads the text only for kLiteral and kName.
    kLiteral = 1,
    kLen = 2,
    kName = 3,
    kOpen = 4,
    kClose = 5,
    kMid = 6,
    kConcat = 7,
    kPlus = 8,
    kMinus = 9,
    kDivide = 10,
    kTimes = 11,
    kFind = 12,
    kIf = 13,
    kComma = 14,
    kField = 15,
    kEqual = 16,
    kDiffer = 17,
    kAnd = 18,
    kOr = 19,
    kRound = 20,
    kClean = 21,
    kGreater = 22,
    kLess = 23,
    kFfid = 24,
    kGreaterEqual = 25,
    kLessEqual = 26,
    kDirect = 27,
    kUpper = 28,
    kLower = 29,
    kGetLink = 30,
    kGetVal = 31,
    kLink = 33,
    kFieldOf = 34,
    kFindRecord = 35,
    kAutoLink = 37,
    // joinPairs produces kArrow, and Rewriter::combine always replaces it with one of the four
    // chain codes below, so the converter never sees a plain kArrow.
    kArrow = 38,
    kArrowAlone = 39,  // a chain of one arrow
    kArrowFirst = 40,  // the innermost arrow of a longer chain
    kArrowMiddle = 41,
    kArrowLast = 42,  // the outermost arrow of a longer chain
    kDay = 44,
    kMonth = 45,
    kYear = 46,
    kDateToDay = 47,
    kDayToDate = 48,
    kNow = 49,
};

// Outside a string, each of these characters ends the current word and becomes a one-character
// word of its own. joinPairs later merges "<" "=", ">" "=" and "-" ">" into single tokens.
constexpr const char* kCutChars = "/#&()*+,-<=>|";
constexpr const char* kFoldKeep = "/#&()*+,-<=>|.";

struct Keyword {
    const char* word;
    uint32_t code;
};

// A folded word is compared exactly against each entry, and the first match wins. "find" and "pos"
// both give kFind. A word that is neither a number nor in this table becomes a kName.
constexpr Keyword kKeywords[] = {
    {"len", kLen},
    {"mid", kMid},
    {"concat", kConcat},
    {"find", kFind},
    {"pos", kFind},
    {"if", kIf},
    {"field", kField},
    {"round", kRound},
    {"clean", kClean},
    {"ffid", kFfid},
    {"direct", kDirect},
    {"upper", kUpper},
    {"lower", kLower},
    {"getlink", kGetLink},
    {"getval", kGetVal},
    {"link", kLink},
    {"fieldof", kFieldOf},
    {"findrecord", kFindRecord},
    {"autolink", kAutoLink},
    {"day", kDay},
    {"month", kMonth},
    {"year", kYear},
    {"datetoday", kDateToDay},
    {"daytodate", kDayToDate},
    {"now", kNow},
    {"(", kOpen},
    {")", kClose},
    {"+", kPlus},
    {"-", kMinus},
    {"/", kDivide},
    {"*", kTimes},
    {",", kComma},
    {"=", kEqual},
    {"#", kDiffer},
    {"&", kAnd},
    {"|", kOr},
    {">", kGreater},
    {"<", kLess},
};

// Binding of infix operators (smaller binds tighter); 0 for every other token.
int priority(uint32_t code) {
    // Rewriter::level handles level 1 innermost, so "a->b*c" groups as *(->(a,b),c) and "1+2*3" as
    // +(1,*(2,3)).
    switch (code) {
        case kArrow:
            return 1;
        case kTimes:
        case kDivide:
            return 2;
        case kPlus:
        case kMinus:
            return 3;
        case kAnd:
        case kOr:
            return 4;
        case kEqual:
        case kDiffer:
        case kLess:
        case kGreater:
        case kLessEqual:
        case kGreaterEqual:
            return 5;
        default:
            return 0;
    }
}
// This must equal the largest value priority returns. Rewriter::run starts its descent here, and
// an operator of any higher level would be left over and reported as a bracket error.
constexpr int kLowestPriority = 5;

struct Tok {
    uint32_t code;
    std::string text;
};

// The lexer's states.
enum LexState { kInString = 1, kPlain = 2, kAfterBackslash = 5, kAfterCut = 6 };

// Appends tokens to *out_ in source order. state_, word_ and the counters are never reset, so each
// Lexer runs once.
class Lexer {
  public:
    explicit Lexer(std::vector<Tok>* out) : out_(out) {}

    // Example: the source "a\"b" yields one kLiteral with text a"b. The opening quote flushes
    // nothing, the backslash sets kAfterBackslash, the escaped quote is added to the word, and the
    // closing quote flushes it as a literal.
    int run(const char* s) {
        for (; *s; ++s) {
            const char c = *s;
            // After a backslash the lexer is still inside the string, so cut characters there stay
            // text.
            const bool inString = state_ == kInString || state_ == kAfterBackslash;
            if (c == '"') {
                if (state_ == kInString) {
                    flush(true);
                    state_ = kPlain;
                } else if (state_ == kAfterBackslash) {
                    word_ += '"';
                    state_ = kInString;
                } else {
                    // An opening quote ends any pending word, so ab"c" gives a name followed by a
                    // literal.
                    flush(false);
                    state_ = kInString;
                }
            } else if (!inString && std::strchr(kCutChars, c)) {
                flush(false);
                // The cut character becomes the whole word, and the next character flushes it
                // (kAfterCut). That is why "<=" arrives as two tokens.
                word_ = c;
                state_ = kAfterCut;
                // The depth limit is tested before opened_ is counted, and the error returns at
                // once. A ")" at depth 0 leaves depth_ at 0 but still counts in closed_, so ")("
                // passes the balance test here and the Rewriter rejects it.
                if (c == '(' && ++depth_ > ZTTranslator::kMaxDepth)
                    return ZTTranslator::kErrorTooDeep;
                if (c == '(') ++opened_;
                if (c == ')') {
                    ++closed_;
                    if (depth_ > 0) --depth_;
                }
            } else if (c == '\\' && state_ == kInString) {
                state_ = kAfterBackslash;
            } else if (c == '\\' && state_ == kAfterBackslash) {
                word_ += '\\';
                state_ = kInString;
            } else {
                // Any ordinary character after a cut character starts a new word, so "a+b" splits
                // into three words.
                if (state_ == kAfterCut) {
                    flush(false);
                    state_ = kPlain;
                }
                if (state_ == kAfterBackslash) {
                    // An unknown escape keeps its backslash; a cut character stays text.
                    word_ += '\\';
                    state_ = kInString;
                }
                word_ += c;
            }
        }
        // An open string is reported before bracket balance, so ("x gives kErrorOpenString.
        if (state_ == kInString || state_ == kAfterBackslash) return ZTTranslator::kErrorOpenString;
        if (opened_ != closed_) return ZTTranslator::kErrorBrackets;
        // This final flush emits the last word, including a trailing cut character still held in
        // kAfterCut.
        flush(false);
        joinPairs();
        return ZTTranslator::kOk;
    }

  private:
    void flush(bool literal) {
        // String text is stored unfolded, and an empty string "" still produces a kLiteral with
        // empty text.
        if (literal) {
            out_->push_back({kLiteral, word_});
            word_.clear();
            return;
        }
        ZTStr folded;
        folded.assign(word_.c_str());
        word_.clear();
        folded.fold(kFoldKeep);
        // A word that folds to nothing adds no token.
        if (folded.length == 0) return;
        double unused;
        // The number test comes before the keyword table, so numeric words always become literals.
        if (ztformula::readNumber(folded.text, &unused)) {
            out_->push_back({kLiteral, folded.text});
            return;
        }
        for (const Keyword& k : kKeywords) {
            if (std::strcmp(k.word, folded.text) == 0) {
                out_->push_back({k.code, ""});
                return;
            }
        }
        out_->push_back({kName, folded.text});
    }

    // "<=", ">=" and "->" are one operator each.
    void joinPairs() {
        std::vector<Tok> joined;
        joined.reserve(out_->size());
        for (size_t i = 0; i < out_->size(); ++i) {
            const uint32_t a = (*out_)[i].code;
            // At the last token b is 0, which matches no code, because codes start at 1.
            const uint32_t b = i + 1 < out_->size() ? (*out_)[i + 1].code : 0;
            uint32_t pair = 0;
            if (a == kLess && b == kEqual) pair = kLessEqual;
            if (a == kGreater && b == kEqual) pair = kGreaterEqual;
            if (a == kMinus && b == kGreater) pair = kArrow;
            if (pair) {
                joined.push_back({pair, ""});
                ++i;
            } else {
                joined.push_back(std::move((*out_)[i]));
            }
        }
        out_->swap(joined);
    }

    // out_ points at the caller's vector and is not owned by the Lexer.
    std::vector<Tok>* out_;
    std::string word_;
    LexState state_ = kPlain;
    // depth_ holds the current bracket nesting for the kMaxDepth limit. opened_ and closed_ are
    // totals that only test the overall balance.
    uint32_t depth_ = 0;
    uint32_t opened_ = 0;
    uint32_t closed_ = 0;
};

// Rewrites infix operators into call form, op ( left , right ), with left association and the
// priorities above. An operand is the run of tokens up to the next operator, "," or unmatched
// ")"; it may be empty, which the conversion reports. Nesting is bounded by kMaxDepth.
class Rewriter {
  public:
    // Holds a reference to the lexed tokens, so the vector must outlive the Rewriter.
    explicit Rewriter(const std::vector<Tok>& in) : in_(in) {}

    // Example of left association: "1-2-3" becomes -(-(1,2),3).
    int run(std::vector<Tok>* out) {
        Operand top;
        int r = level(kLowestPriority, &top);
        if (r != ZTTranslator::kOk) return r;
        if (pos_ < in_.size()) {
            // A "," or ")" left over at the top: "a)(b" or "1,2".
            return in_[pos_].code == kComma ? ZTTranslator::kErrorSyntax
                                            : ZTTranslator::kErrorBrackets;
        }
        *out = std::move(top.toks);
        return ZTTranslator::kOk;
    }

  private:
    struct Operand {
        std::vector<Tok> toks;
        uint32_t depth = 0;
        bool arrow = false;  // exactly one arrow call
    };

    // A "(" does not end an operand, so a keyword followed by its argument group, such as len(a),
    // stays in one operand.
    bool atOperandEnd() const {
        if (pos_ >= in_.size()) return true;
        const uint32_t c = in_[pos_].code;
        return c == kComma || c == kClose || priority(c) != 0;
    }

    // Each operator found at level p takes the accumulated left side as its first argument. That
    // is what makes equal-priority operators associate to the left.
    int level(int p, Operand* out) {
        if (p == 0) return operand(out);
        int r = level(p - 1, out);
        // On any error the partial result stays in *out and the caller discards it.
        while (r == ZTTranslator::kOk && pos_ < in_.size() && priority(in_[pos_].code) == p) {
            Tok op = in_[pos_++];
            Operand right;
            r = level(p - 1, &right);
            if (r != ZTTranslator::kOk) break;
            r = combine(std::move(op), out, &right);
        }
        return r;
    }

    // Depth is one more than the deeper side: a left side of depth 0 and a right side of depth 2
    // make a call of depth 3.
    int combine(Tok op, Operand* left, Operand* right) {
        Operand made;
        made.depth = std::max(left->depth, right->depth) + 1;
        if (made.depth > ZTTranslator::kMaxDepth) return ZTTranslator::kErrorTooDeep;
        if (op.code == kArrow) {
            // Only an arrow combine sets arrow, so toks[0] is that arrow's code. "a->b->c" becomes
            // Last(First(a,b),c). A fourth link relabels the old Last as Middle:
            // Last(Middle(First(a,b),c),d).
            if (left->arrow) {
                uint32_t& inner = left->toks[0].code;
                inner = inner == kArrowAlone ? kArrowFirst : kArrowMiddle;
                op.code = kArrowLast;
            } else {
                op.code = kArrowAlone;
            }
            made.arrow = true;
        }
        // The extra 4 slots hold the operator, "(", "," and ")".
        made.toks.reserve(left->toks.size() + right->toks.size() + 4);
        made.toks.push_back(std::move(op));
        made.toks.push_back({kOpen, ""});
        for (Tok& t : left->toks) made.toks.push_back(std::move(t));
        made.toks.push_back({kComma, ""});
        for (Tok& t : right->toks) made.toks.push_back(std::move(t));
        made.toks.push_back({kClose, ""});
        *left = std::move(made);
        return ZTTranslator::kOk;
    }

    // A run of plain tokens and bracket groups; the groups' insides are rewritten too.
    int operand(Operand* out) {
        out->toks.clear();
        out->depth = 0;
        out->arrow = false;
        while (!atOperandEnd()) {
            if (in_[pos_].code != kOpen) {
                out->toks.push_back(in_[pos_++]);
                continue;
            }
            ++pos_;
            out->toks.push_back({kOpen, ""});
            uint32_t depth = 0;
            // level(kLowestPriority) consumes operators of every priority, so it stops only at
            // ",", ")" or the end.
            for (;;) {
                Operand part;
                int r = level(kLowestPriority, &part);
                if (r != ZTTranslator::kOk) return r;
                depth = std::max(depth, part.depth);
                for (Tok& t : part.toks) out->toks.push_back(std::move(t));
                // The input ran out before this group's ")".
                if (pos_ >= in_.size()) return ZTTranslator::kErrorBrackets;
                const uint32_t c = in_[pos_++].code;
                out->toks.push_back({c, ""});
                if (c == kClose) break;
            }
            // Example: "(1+2)" has depth 2, 1 for the call and 1 for the brackets.
            out->depth = std::max(out->depth, depth + 1);
            if (out->depth > ZTTranslator::kMaxDepth) return ZTTranslator::kErrorTooDeep;
        }
        return ZTTranslator::kOk;
    }

    const std::vector<Tok>& in_;
    // pos_ is the index of the next unread token, shared by the whole recursion.
    size_t pos_ = 0;
};

// What a keyword or rewritten operator compiles to: its number of arguments, the opcodes that
// follow given arguments, and its own opcode.
struct CallForm {
    uint32_t code;
    uint32_t arguments;
    char after[3];  // opcodes emitted after argument 1, 2 and 3 (0: none)
    char opcode;    // 0: nothing of its own
};

// Rewritten operators are looked up here like keywords. kField and kFfid share the opcode 'v', but
// field also emits 't' after its argument.
constexpr CallForm kCallForms[] = {
    {kLen, 1, {0, 0, 0}, 'l'},
    {kMid, 3, {0, 0, 0}, 'm'},
    {kConcat, 2, {0, 0, 0}, 'a'},
    {kPlus, 2, {0, 0, 0}, '+'},
    {kMinus, 2, {0, 0, 0}, '-'},
    {kDivide, 2, {0, 0, 0}, '/'},
    {kTimes, 2, {0, 0, 0}, '*'},
    {kFind, 2, {0, 0, 0}, 'f'},
    {kIf, 3, {0, 0, 0}, 'i'},
    {kField, 1, {'t', 0, 0}, 'v'},
    {kEqual, 2, {0, 0, 0}, '='},
    {kDiffer, 2, {0, 0, 0}, '#'},
    {kAnd, 2, {0, 0, 0}, '&'},
    {kOr, 2, {0, 0, 0}, '|'},
    {kRound, 2, {0, 0, 0}, 'R'},
    {kClean, 1, {0, 0, 0}, 'c'},
    {kGreater, 2, {0, 0, 0}, '>'},
    {kLess, 2, {0, 0, 0}, '<'},
    {kFfid, 1, {0, 0, 0}, 'v'},
    {kGreaterEqual, 2, {0, 0, 0}, '}'},
    {kLessEqual, 2, {0, 0, 0}, '{'},
    {kDirect, 1, {0, 0, 0}, 'I'},
    {kUpper, 1, {0, 0, 0}, 'U'},
    {kLower, 1, {0, 0, 0}, 'u'},
    {kGetLink, 1, {'t', 0, 0}, 'G'},
    {kGetVal, 2, {0, 't', 0}, 'g'},
    {kLink, 2, {0, 't', 0}, 'L'},
    {kFieldOf, 2, {'T', 0, 0}, char(0xA7)},
    {kFindRecord, 3, {'T', 't', 0}, 'F'},
    {kAutoLink, 3, {0, 0, 0}, 'A'},
    {kDay, 1, {0, 0, 0}, 'D'},
    {kMonth, 1, {0, 0, 0}, 'M'},
    {kYear, 1, {0, 0, 0}, 'Y'},
    {kDateToDay, 1, {0, 0, 0}, '['},
    {kDayToDate, 1, {0, 0, 0}, ']'},
    {kNow, 0, {0, 0, 0}, 'N'},
};

// A null result makes call report a syntax error.
const CallForm* callFormOf(uint32_t code) {
    for (const CallForm& f : kCallForms)
        if (f.code == code) return &f;
    return nullptr;
}

// This relies on the four chain codes being consecutive, 39 to 42.
bool isArrow(uint32_t code) {
    return code >= kArrowAlone && code <= kArrowLast;
}

}  // namespace

// file_ may be null, in which case every name fails as an unknown field.
ZTTranslator::ZTTranslator(ZTFile* file) : file_(file) {}

// Runs the three stages in order: lexing, rewriting into call form, and emitting code from
// ZTTokens. The first error returns its code.
int ZTTranslator::translate(const char* text, const char** code) {
    tokens_.clear();
    code_.clear();
    source_.assign(text);
    // *code is set before any error return, and it is read again after conversion because code_
    // has been written since.
    if (code) *code = code_.text;
    std::vector<Tok> lexed;
    int r = Lexer(&lexed).run(source_.text);
    std::vector<Tok> rewritten;
    if (r == kOk) r = Rewriter(lexed).run(&rewritten);
    if (r != kOk) return r;
    for (const Tok& t : rewritten) tokens_.add(new ZTToken(t.code, t.text.c_str()), true);
    r = ZTTokenConverter(file_, &tokens_, &code_).convert();
    // A failed conversion leaves no partial code behind.
    if (r != kOk) code_.clear();
    if (code) *code = code_.text;
    return r;
}

ZTTokenConverter::ZTTokenConverter(ZTFile* file, const ZTArrayP<ZTToken*>* tokens, ZTStr* code)
    : file_(file), tokens_(tokens), code_(code) {}

// An empty token list compiles to empty code and returns kOk.
int ZTTokenConverter::convert() {
    next_ = 0;
    code_->clear();
    if (tokens_->size == 0) return ZTTranslator::kOk;
    int r = expression(0);
    // Example: "(1)(2)" passes the Rewriter as one operand, but the converter stops after "(1)"
    // and reports kErrorTrailing.
    if (r == ZTTranslator::kOk && next_ < tokens_->size) r = ZTTranslator::kErrorTrailing;
    return r;
}

// The head is 's' followed by the length as four decimal digits. Length 42 gives s0042, and an
// empty literal emits only s0000.
void ZTTokenConverter::emitLiteral(const char* text, uint32_t length) {
    char head[6] = {'s',
                    char('0' + length / 1000),
                    char('0' + length / 100 % 10),
                    char('0' + length / 10 % 10),
                    char('0' + length % 10),
                    0};
    code_->insert(ZTStr::kEnd, head);
    // insert takes zero-terminated text; a literal never holds a zero byte.
    if (length) code_->insert(ZTStr::kEnd, text);
}

// Consumes the token only when it matches.
int ZTTokenConverter::expect(uint32_t code) {
    if (next_ >= tokens_->size || (*tokens_)[next_]->code != code)
        return ZTTranslator::kErrorSyntax;
    ++next_;
    return ZTTranslator::kOk;
}

// Each expression appends its code in postfix order: arguments first, then the operator's opcode.
int ZTTokenConverter::expression(uint32_t depth) {
    // Nesting was bounded when the operators were rewritten; this guards the recursion anyway.
    if (depth > 2 * ZTTranslator::kMaxDepth + 2) return ZTTranslator::kErrorTooDeep;
    if (next_ >= tokens_->size) return ZTTranslator::kErrorSyntax;
    const ZTToken* t = (*tokens_)[next_];
    switch (t->code) {
        case kLiteral:
            // The length limit is checked before the token is consumed.
            if (t->text.length > ZTTranslator::kMaxLiteral) return ZTTranslator::kErrorTooLong;
            ++next_;
            emitLiteral(t->text.text, t->text.length);
            return ZTTranslator::kOk;
        case kName: {
            // findField returns 0 for an unknown name. Example: field id 7 compiles to the literal
            // s00017 followed by 'v'.
            const uint32_t id = file_ ? file_->findField(t->text.text) : 0;
            if (id == 0) return ZTTranslator::kErrorUnknownField;
            ++next_;
            ZTStr number;
            number.assignInt(id);
            emitLiteral(number.text, number.length);
            code_->insert(ZTStr::kEnd, 'v');
            return ZTTranslator::kOk;
        }
        // A bare bracket group holds exactly one expression, so (1,2) fails at the comma.
        case kOpen: {
            ++next_;
            int r = expression(depth + 1);
            return r != ZTTranslator::kOk ? r : expect(kClose);
        }
        // Any other token is treated as a call. A stray "," or ")" fails in call at expect(kOpen).
        default:
            ++next_;
            return call(t->code, depth);
    }
}

// Example: +(1,2) emits s00011, then s00012, then '+'.
int ZTTokenConverter::call(uint32_t code, uint32_t depth) {
    if (int r = expect(kOpen); r != ZTTranslator::kOk) return r;
    // Rejects empty arguments such as len() or mid(a,,b). Too few arguments fail at the missing
    // ",", and too many fail at expect(kClose).
    auto argumentMissing = [this] {
        return next_ >= tokens_->size || (*tokens_)[next_]->code == kComma ||
               (*tokens_)[next_]->code == kClose;
    };
    if (isArrow(code)) {
        // Both sides are field names (the left one may be the chain so far); they compile to
        // their folded names, joined by points, which the run follows link by link.
        for (int side = 0; side < 2; ++side) {
            if (side == 1 && expect(kComma) != ZTTranslator::kOk) return ZTTranslator::kErrorSyntax;
            if (argumentMissing()) return ZTTranslator::kErrorSyntax;
            const ZTToken* t = (*tokens_)[next_];
            // The left side of a Middle or Last arrow is the inner arrow call, compiled first.
            // a->b->c emits a's literal, 'c', b's literal, 'c', '.', then c's literal, 'c', '.',
            // and one 0xB0 byte.
            const bool chained = side == 0 && (code == kArrowMiddle || code == kArrowLast);
            if (chained) {
                if (!isArrow(t->code)) return ZTTranslator::kErrorSyntax;
                if (int r = expression(depth + 1); r != ZTTranslator::kOk) return r;
                continue;
            }
            // Unlike a name in expression, a side here compiles to its folded text, not its field
            // id. The file still has to know the name.
            if (t->code != kName) return ZTTranslator::kErrorSyntax;
            if (!file_ || file_->findField(t->text.text) == 0)
                return ZTTranslator::kErrorUnknownField;
            ++next_;
            emitLiteral(t->text.text, t->text.length);
            code_->insert(ZTStr::kEnd, 'c');
        }
        if (int r = expect(kClose); r != ZTTranslator::kOk) return r;
        code_->insert(ZTStr::kEnd, '.');
        // Only the outermost arrow of a chain adds this byte, so each chain has exactly one.
        if (code == kArrowAlone || code == kArrowLast) code_->insert(ZTStr::kEnd, char(0xB0));
        return ZTTranslator::kOk;
    }
    const CallForm* form = callFormOf(code);
    if (!form) return ZTTranslator::kErrorSyntax;
    // Arguments are compiled in order, each followed by its after opcode, so field(x) gives the
    // code of x, then 't', then 'v'.
    for (uint32_t i = 0; i < form->arguments; ++i) {
        if (i > 0 && expect(kComma) != ZTTranslator::kOk) return ZTTranslator::kErrorSyntax;
        if (argumentMissing()) return ZTTranslator::kErrorSyntax;
        if (int r = expression(depth + 1); r != ZTTranslator::kOk) return r;
        // The i < 3 bound keeps the index within the three slots of after.
        if (i < 3 && form->after[i]) code_->insert(ZTStr::kEnd, form->after[i]);
    }
    if (int r = expect(kClose); r != ZTTranslator::kOk) return r;
    code_->insert(ZTStr::kEnd, form->opcode);
    return ZTTranslator::kOk;
}
