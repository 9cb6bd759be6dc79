#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ztdb/util/ztarray.h"
#include "ztdb/util/ztstr.h"
#include "ztdb/values/ztkey.h"

// Search filters: the conditions a search puts on fields, one condition per field.
//
// A condition is a list of words joined by '&' (must hold), '+' (may hold) and '-' (must not
// hold); the first word counts as '&' when an '&' follows it, else as '+'. A word may carry a
// prefix: '<' (up to and including), '>' (from on), '*' (contains), '#' (the field is empty;
// "-#": the field has a value). Text between '"' is plain; a word that begins with '"' is quoted
// and must also equal the quoted text exactly (with '*': contain it). A condition that begins
// with "**" applies to every field of a record.
//
// Every comparison runs on index keys (ztkey.h), so matching ignores case, accents, blanks and
// punctuation as the sort order does. A number or date value is compared with the words that
// read as numbers (a word that does not holds for it only with '<': numbers sort before
// texts); any other value with the words' texts. A filter depends only on the key lengths of its
// database, which it keeps by value: a search thread can use it beside its own copy of the
// database. Filters hold no shared state; one filter must not be used by two threads at once.

// One word of a condition. The key buffers belong to the element that holds the word.
struct ZTFilterKey {
    int32_t joiner;        // '&', '+' or '-'
    int32_t prefix;        // 0, '<', '>', '*' or '#'
    uint32_t seen;         // an '&' word held for a value of the record under test
    char* textKey;         // lenKey + 1 bytes: the word's text key, no tail, high for '<'
    char* numericKey;      // lenKey + 1 bytes: its number or date key; first byte 0 when none
    uint32_t quoteOffset;  // offset in the condition of the quoted text (after the '"')
    uint32_t quoteLength;  // length of the quoted text; 0 when the word is not quoted
};

// The condition of one field: its words in condition order, and the index range that holds
// every value the condition can match.
class CFilterElem : public ZTArray<ZTFilterKey> {
  public:
    // Range bound indexes: no bounding word yet / the end is open.
    static constexpr int32_t kNoBound = -1;
    static constexpr int32_t kOpen = -2;

    CFilterElem(uint32_t fieldID, const ZTKeyLengths& lengths);
    CFilterElem(const CFilterElem&) = delete;
    CFilterElem& operator=(const CFilterElem&) = delete;

    ZTStr condition;
    uint32_t fieldID;
    ZTKeyLengths lengths;
    int32_t notCount = 0;   // '-' words but "-#"
    int32_t hashCount = 0;  // '#' words not joined by '-'
    int32_t starCount = 0;  // '*' words
    bool hasQuoted = false;
    bool all = false;  // "**": a condition on every field of the record
    bool matched = false;
    bool decided = false;
    // Words that bound the range (their indexes, kNoBound or kOpen).
    int32_t lowText = kNoBound;
    int32_t highText = kNoBound;
    int32_t lowNumber = kNoBound;
    int32_t highNumber = kNoBound;
    // Upper range keys (lenKey + 1 bytes, built high); all 255 while the end is open or unset.
    char* highTextKey;
    char* highNumberKey;
    ZTStr lowTextWord;
    ZTStr lowNumberWord;
    ZTStr highTextWord;

    // Replaces the words by those of text.
    void parse(const char* text);
    // Replaces the words by one that holds only for a value whose text is exactly value, made
    // without parsing: any byte of value, quotes and operators included, is compared as it is.
    void setExact(const char* value);

    // Starts the test of a record: matched when every word is a '-' or '#' word (a record
    // without values passes them), undecided, no '&' word seen.
    void reset();

    // Tests one more value of the record (after reset). With encode, value is the value's text
    // and its key is built here (the whole text coded); without, value is its stored index key
    // (lenKey bytes, read no further) and quoted words, which need the text, do not hold: a
    // caller whose element hasQuoted passes texts. perValue: every '&' word must hold for this
    // value; otherwise '&' words may hold on different values of the record, but '<' and '>'
    // words only together on one value. Returns matched; decided tells that more values cannot
    // change it.
    bool test(const char* value, bool perValue, bool encode);

    // Words, keys and range back to an empty condition.
    void clear() override;

  private:
    char* newKeyPair();
    void addWord(uint32_t start, uint32_t end, int prefix, int joiner);
    void noteBounds(int32_t index, const char* word);
    bool keyHolds(const ZTFilterKey& key, const char* valueKey,
                  const ZTKeyLengths& valueLengths) const;
    bool quoteHolds(const ZTFilterKey& key, const char* text) const;
    bool allMustWordsSeen() const;
    // Whether the '&' words and "-#" make a match when all hold: there is an '&' word, or no
    // '+' word.
    bool mustWordsDecide() const;

    std::vector<std::unique_ptr<char[]>> keyStore_;
    // Each end of the ranges was set by a bounding '&' word, which only another such word
    // replaces (see noteBounds).
    bool lowTextByAnd_ = false;
    bool lowNumberByAnd_ = false;
    bool highTextByAnd_ = false;
    bool highNumberByAnd_ = false;
};

// The conditions of one search, one element per field, owned.
class ZTFilter : public ZTArrayP<CFilterElem*> {
  public:
    ZTFilter() = default;
    explicit ZTFilter(const ZTKeyLengths& lengths) : lengths(lengths) {}

    ZTKeyLengths lengths{};  // of the database searched
    bool textOnly = false;   // ranges use the text keys even for numbers

    // Takes the database's key lengths, clears textOnly and every condition.
    void reset(const ZTKeyLengths& keyLengths);

    // Index of the field's element (the last one when several), -1 when none.
    int findElem(uint32_t fieldID) const;
    CFilterElem* getElem(uint32_t fieldID) const;

    // An empty or null text removes the field's condition; otherwise it is parsed into the
    // field's element, made and appended when absent.
    void setCondition(uint32_t fieldID, const char* text);

    // Judges one value alone: true without a condition, for a condition without words and for
    // "**"; otherwise every '&' word must hold for this value.
    bool match(uint32_t fieldID, const char* value);
    // match of a value by its stored index key (lenKey bytes), as a record's test reads keys:
    // the same verdict as its text's where the key codes the whole text and no word is quoted
    // (the caller checks both: see keyDecides).
    bool matchKey(uint32_t fieldID, const char* valueKey);
    // Whether the condition on the field is judged by keys alone (no quoted word).
    bool keyDecides(uint32_t fieldID) const;
    // Whether every key that placeInRange finds in range matches (matchKey) and every other
    // key does not: a condition of one plain word that reads as no number, which holds for
    // exactly the keys that begin with its codes. A walk inside the range then needs no test
    // per key.
    bool rangeDecides(uint32_t fieldID) const;

    // Whether valueKey (lenKey bytes) compares beyond the bound of the condition's range in
    // direction (0 or more: up, else down): the number range's where the condition has a word
    // that reads as a number (unless textOnly), else the text range's. One kind of key only: a
    // walk that must meet every value the condition matches asks placeInRange. False without a
    // condition or a bound.
    bool isPastBound(uint32_t fieldID, const char* valueKey, int direction) const;

    // Where a walk over the field's index in direction (0 or more: up, else down) stands with
    // a value key (lenKey bytes). Numbers and dates are judged by the words that read as
    // numbers (and match every text word with '<'), other values by the words' texts, so the
    // keys a condition can match may lie in up to three runs: values without a letter or digit
    // (their keys come first), numbers and dates, then texts. kInRange: the value may match;
    // kBeforeRange: none can before the next run ahead, whose first key (going up) or last key
    // (going down) is written to nextKey (lenKey + 1 bytes, terminated); kPastRange: none
    // ahead can. kInRange without a condition or a bound.
    enum RangePlace { kInRange, kBeforeRange, kPastRange };
    RangePlace placeInRange(uint32_t fieldID, const char* valueKey, int direction,
                            char* nextKey) const;
    // Where a kInRange verdict's run ends in the walk's direction: a walk that goes on in that
    // direction from that key (never back) stays in range while holds() says so, without
    // placing each key again. Valid while the condition is unchanged.
    struct RunEnd {
        bool known = false;
        int step = 1;
        int zone = 0;
        const char* end = nullptr;  // null: the run goes to its zone's end
        // Zones of index keys, in key order: values without a letter or digit (first byte 1),
        // numbers and dates (17 and 18), texts (20 on) and binary values (255).
        static int zoneOf(const char* key) {
            const auto first = static_cast<unsigned char>(key[0]);
            return first < 17 ? 0 : first <= 18 ? 1 : 2;
        }
        // The end's first eight bytes as a number, most significant first, when keys are that
        // long and those bytes hold no zero (headKnown): a key whose first eight bytes differ
        // from them then sorts as that number does against it (its first difference comes no
        // later than a zero byte of its own, and strncmp orders by that byte).
        uint64_t head = 0;
        bool headKnown = false;
        void noteHead(size_t lenKey) {
            headKnown = false;
            if (!end || lenKey < 8) return;
            uint64_t w;
            std::memcpy(&w, end, 8);
            if (((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0) return;
            head = bigEndian(w);
            headKnown = true;
        }
        static uint64_t bigEndian(uint64_t w) {
            if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(w);
            return w;
        }
        // Asked of every row a walk passes: inline, and the key compared in place (as strncmp
        // would, to the first byte that differs or the first zero byte).
        bool holds(const char* valueKey, int direction, size_t lenKey) const {
            if (!known || (direction >= 0) != (step > 0) || !valueKey) return false;
            if (zoneOf(valueKey) != zone) return false;
            if (!end) return true;
            if (headKnown) {
                uint64_t w;
                std::memcpy(&w, valueKey, 8);
                w = bigEndian(w);
                if (w != head) return (w < head) == (step > 0);
            }
            return compareKeys(valueKey, end, lenKey) * step <= 0;
        }
        // strncmp's order of two keys, eight bytes a step up to the first that differs or is
        // zero; no byte past n is read.
        static int compareKeys(const char* x, const char* y, size_t n) {
            size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                uint64_t a, b;
                std::memcpy(&a, x + i, 8);
                std::memcpy(&b, y + i, 8);
                // The lowest flag is exact: only bytes above a zero byte can be flagged wrongly.
                const uint64_t zero = (a - 0x0101010101010101ull) & ~a & 0x8080808080808080ull;
                const uint64_t stop = (a ^ b) | zero;
                if (stop == 0) continue;
                if constexpr (std::endian::native == std::endian::little) {
                    const size_t at = i + size_t(std::countr_zero(stop) / 8);
                    const auto c = static_cast<unsigned char>(x[at]);
                    const auto d = static_cast<unsigned char>(y[at]);
                    return c == d ? 0 : c < d ? -1 : 1;
                }
                break;
            }
            for (; i < n; ++i) {
                const auto a = static_cast<unsigned char>(x[i]);
                const auto b = static_cast<unsigned char>(y[i]);
                if (a != b) return a < b ? -1 : 1;
                if (a == 0) return 0;
            }
            return 0;
        }
    };
    RangePlace placeInRange(uint32_t fieldID, const char* valueKey, int direction, char* nextKey,
                            RunEnd* runEnd) const;
    // The key a walk in direction starts from: the first key of the lowest run going up, the
    // last key of the highest going down, into key (lenKey + 1 bytes); false when that end is
    // open (the walk starts at the field's first or last value).
    bool rangeStart(uint32_t fieldID, int direction, char* key) const;

    // The words that bound the field's range (empty when open); null without a condition.
    const char* lowBoundText(uint32_t fieldID) const;
    const char* highBoundText(uint32_t fieldID) const;

    // No condition, or a single condition that is one plain word.
    bool isTrivial() const;
};

// A condition that is a plain search for a word: not empty and not beginning with '#', '*' or
// '-'.
bool isPlainSearchText(const char* text);
