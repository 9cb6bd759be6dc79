// The window's own fields of a damaged session, applied at the start: whatever user 1's fields
// hold (short words, paths without their zero, splitter shares past the whole, unknown types,
// fields cut short), applying them finishes with the splitters within their sizes, asks for no
// database beyond the bytes stored, and restores no layout unless asked to.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/damaged_photos.h"
#include "ui/main/main_snapshot_model.h"
#include "ui/snapshot/zt_file_names.h"
#include "ui/snapshot/zt_photo_maker.h"

namespace {

using qv::damaged::Bytes;

// Registry values as a damaged session holds them, read back into the photo.
void store(qv::ZTPhoto& photo, const Bytes& data, std::mt19937& rng) {
    qv::RegistryStore values("");
    qv::Registry reg(values);
    ASSERT_EQ(reg.openKey("\\Session\\0", true), qv::RegResult::ok);
    ASSERT_EQ(reg.writeInteger("Size", qv::damaged::randomSize(rng, data.size())),
              qv::RegResult::ok);
    ASSERT_EQ(reg.writeBinary("Data", data), qv::RegResult::ok);
    ASSERT_EQ(reg.writeInteger("IndexSize", int32_t(rng() % 4)), qv::RegResult::ok);
    ASSERT_EQ(reg.writeBinary("IndexData", qv::damaged::randomBytes(rng, 12)), qv::RegResult::ok);
    ASSERT_TRUE(photo.readFromRegistry(&reg));
}

void expectWithinSize(const qv::RzSplitterModel& s) {
    EXPECT_GE(s.position(), 0);
    EXPECT_LE(s.position(), std::max(0, s.sizeLimit()));
}

void applyOne(std::mt19937& rng) {
    // The window's fields and a little of the tree's, with short and long data.
    const Bytes data =
        rng() % 4 == 0
            ? qv::damaged::randomBytes(rng, 96)
            : qv::damaged::mutatedStream(rng, {1, 1, 1, 2}, {1, 2, 3, 4, 5, 6, 7, 11, 14, 0, 9}, 9);
    qv::TZTFileNames names;
    names.getFNIndex("/data/a");
    names.getFNIndex("/data/b");
    std::unique_ptr<qv::ZTPhoto> photo;
    const bool maker = rng() % 2;
    if (maker) {
        photo = std::make_unique<qv::ZTPhotoMaker>(
            0, qv::phRead, [&](const std::string& n) { return names.getFNIndex(n); },
            [&](uint32_t i) { return names.getFileName(i); }, nullptr);
    } else {
        photo = std::make_unique<qv::ZTPhoto>(qv::phRead);
    }
    store(*photo, data, rng);
    if (testing::Test::HasFatalFailure()) return;

    qv::MainWindowModel model;
    qv::RzSplitterModel pair, upper, lower;
    for (qv::RzSplitterModel* s : {&pair, &upper, &lower}) s->setSize(400);
    pair.setPercent(100);
    upper.setPercent(50);
    model.resetLayout(pair);
    std::vector<std::string> asked;
    const bool restore = rng() % 2;
    const std::optional<qv::SnapshotFocus> focus = qv::applyMainSnapshot(
        *photo, model, {pair, upper, lower}, restore, [&](const std::string& name) -> ZTFile* {
            asked.push_back(name);
            return nullptr;
        });

    // A maker names databases of its table only; a plain photo a path within its bytes.
    for (const std::string& name : asked) {
        EXPECT_FALSE(name.empty());
        if (maker)
            EXPECT_TRUE(name == "/data/a" || name == "/data/b") << name;
        else
            EXPECT_LT(name.size(), data.size());
    }
    for (const qv::RzSplitterModel* s : {&pair, &upper, &lower}) expectWithinSize(*s);
    const int active = model.viewState().activePair();
    EXPECT_TRUE(active == 0 || active == 1);
    if (!restore) {
        EXPECT_FALSE(focus.has_value());
        EXPECT_FALSE(model.secondPairShown());
        EXPECT_EQ(upper.percent(), 50);
        EXPECT_EQ(active, 0);
    }
}

void fuzz(int rounds, uint32_t seed) {
    qv::damaged::fuzzRounds(rounds, seed, applyOne);
}

TEST(MainSnapshotFuzz, DamagedWindowFieldsApplySafely) {
    fuzz(3000, 20240612u);
}

TEST(MainSnapshotFuzz, LONG_DamagedWindowFieldsApplySafely) {
    for (uint32_t seed = 1; seed <= 100; ++seed) fuzz(5000, seed);
}

}  // namespace
