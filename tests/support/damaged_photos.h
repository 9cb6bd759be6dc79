#pragma once
// Damaged snapshot streams for the fuzz tests: random bytes, and plausible fields damaged a
// little (cut anywhere, one length made huge, a flipped byte). Users and types come from small
// lists, so that a reader selecting its user has something to find.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ui/snapshot/zt_photo.h"

namespace qv::damaged {

using Bytes = std::vector<unsigned char>;

inline Bytes randomBytes(std::mt19937& rng, std::size_t maxLength) {
    Bytes out(rng() % (maxLength + 1));
    for (auto& b : out) b = static_cast<unsigned char>(rng());
    return out;
}

// Up to five fields of the users and types given, each with up to maxData bytes of data.
inline Bytes mutatedStream(std::mt19937& rng, const std::vector<uint32_t>& users,
                           const std::vector<uint32_t>& types, uint32_t maxData) {
    Bytes out;
    const int fields = int(rng() % 6);
    for (int f = 0; f < fields; ++f) {
        unsigned char header[12];
        uint32_t length = rng() % (maxData + 1);
        storeLE32(header, users[rng() % users.size()]);
        storeLE32(header + 4, types[rng() % types.size()]);
        storeLE32(header + 8, length);
        out.insert(out.end(), header, header + 12);
        for (uint32_t i = 0; i < length; ++i) out.push_back(static_cast<unsigned char>(rng()));
    }
    switch (rng() % 4) {
        case 0:  // cut anywhere
            out.resize(out.empty() ? 0 : rng() % out.size());
            break;
        case 1:  // one length word made huge
            if (out.size() >= 12) storeLE32(out.data() + 8, 0xFFFFFFF0u | (rng() & 15));
            break;
        case 2:  // a flipped byte
            if (!out.empty())
                out[rng() % out.size()] ^= static_cast<unsigned char>(1 + rng() % 255);
            break;
        default:
            break;
    }
    return out;
}

// A "Size" as a damaged session may hold it: the stored length, 2^31, 0xFFFFFFFF or anything.
inline int32_t randomSize(std::mt19937& rng, std::size_t stored) {
    switch (rng() % 4) {
        case 0:
            return int32_t(stored);
        case 1:
            return INT32_MIN;  // 2^31
        case 2:
            return -1;  // 0xFFFFFFFF
        default:
            return int32_t(rng());
    }
}

// Runs round(rng) `rounds` times over one generator of the seed, naming the round and seed of
// a failure and stopping at the first one.
template <class Round>
void fuzzRounds(int rounds, uint32_t seed, Round round) {
    std::mt19937 rng(seed);
    for (int i = 0; i < rounds; ++i) {
        SCOPED_TRACE("round " + std::to_string(i) + " of seed " + std::to_string(seed));
        round(rng);
        if (testing::Test::HasFailure()) return;
    }
}

}  // namespace qv::damaged
