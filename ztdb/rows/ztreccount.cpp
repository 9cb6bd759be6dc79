// Counting a type's rows from the value index: an entry of ZTW1 holds the row's type, key,
// value number and flags, which is all a count over a key range needs, so the walk reads index
// leaves only and never a row of the table.
#include <algorithm>
#include <cstring>

#include "ztdb/rows/ztrec.h"
#include "ztdb/rows/ztrecrows.h"

using namespace ztrows;

namespace {

// Entries between two looks at the progress and the stop request.
constexpr uint32_t kProgressEvery = 64;

}  // namespace

int64_t ZTRec::countTypeKeys(const ZTKeyCount& c, bool* stopped) {
    *stopped = false;
    if (!ZT_ASSERT(isValid())) return -1;
    tag4* tag = file->getRowTag(1);
    if (tag == nullptr) return -1;
    tag4file* tf = tag->tagFile;
    env4* env = file->getEnv();
    const int id = file->getLenID(), lenKey = file->getLenKey();
    const int32_t kl = tf->keyLength;
    // B + D + E + F: the flags are the entry's last byte.
    if (kl != id + lenKey + 5 || kl > kMaxRowKey) return -1;
    char type[8];
    putDigits(type, c.typeID, id);

    const int64_t counted = readOneVersion(file, [&]() -> int64_t {
        *stopped = false;
        char key[kMaxRowKey], next[kMaxRowKey], here[kMaxRowKey];
        auto failed = [&] {
            (void)error4setCode(env, 0);
            return int64_t{-1};
        };
        // The share of the entries passed: between where the count starts and the first entry
        // after its last key or its type (no row's key ends in value number and flags all 255).
        double first = 0.0, last = 1.0;
        if (c.progress) {
            std::memcpy(key, type, size_t(id));
            std::memset(key + id, 255, size_t(kl - id));
            if (c.endKey != nullptr) std::memcpy(key + id, c.endKey, size_t(lenKey));
            const int32_t rc = tag4seek(tf, key, kl);
            if (rc < 0) return failed();
            last = rc == 3 ? 1.0 : tag4position(tf);
        }
        auto seekFrom = [&](const char* valueKey) {
            std::memcpy(key, type, size_t(id));
            int32_t length = id;
            if (valueKey != nullptr) {
                std::memcpy(key + id, valueKey, size_t(lenKey));
                length += lenKey;
            }
            return tag4seek(tf, key, length);
        };
        int32_t rc = seekFrom(c.startKey);
        if (rc < 0) return failed();
        if (rc == 3) return int64_t{0};
        if (c.progress) first = tag4position(tf);
        auto share = [&] {
            const double at = tag4position(tf);
            if (!(last > first) || at < 0) return 0.0;
            return std::clamp((at - first) / (last - first), 0.0, 1.0);
        };

        int64_t n = 0;
        uint32_t since = 0;
        for (;;) {
            int32_t record = 0;
            const uint8_t* k = tag4keyRecord(tf, &record);
            if (k == nullptr) {
                if (error4pending(env)) return failed();
                break;  // past the last entry
            }
            if (std::memcmp(k, type, size_t(id)) != 0) break;
            const char* valueKey = reinterpret_cast<const char*>(k) + id;
            const bool member = (k[kl - 1] & kFlagMember) != 0;
            if (member == c.members) {
                const ZTKeyCount::Verdict verdict =
                    c.judge ? c.judge(valueKey, digitsAt(valueKey + lenKey, 4), next)
                            : ZTKeyCount::kCount;
                if (verdict == ZTKeyCount::kStop) break;
                if (verdict == ZTKeyCount::kCount) ++n;
                if (verdict == ZTKeyCount::kJump) {
                    std::memcpy(here, k, size_t(kl));
                    rc = seekFrom(next);
                    if (rc < 0) return failed();
                    if (rc == 3) break;
                    // A jump lands ahead; one that would not is taken as a step.
                    const uint8_t* landed = tag4key(tf);
                    if (landed == nullptr) return failed();
                    if (std::memcmp(landed, here, size_t(kl)) > 0) continue;
                    if (tag4seekKeyRecord(tf, here, record, 0) != 0) return failed();
                }
            }
            if (++since >= kProgressEvery) {
                since = 0;
                if (c.progress && !c.progress(share())) {
                    *stopped = true;
                    break;
                }
            }
            const int32_t moved = tag4skip(tf, 1);
            if (moved < 0 || error4pending(env)) return failed();
            if (moved == 0) break;
        }
        return n;
    });
    unlockTables();
    return counted;
}
