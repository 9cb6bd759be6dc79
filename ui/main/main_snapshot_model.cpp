/*
 * Writes and applies the main window's fields of a ZTPhoto stream under the main photo user.
 * writeMainSnapshot appends each shown pair's database, set, record and own splitter, then the
 * pair splitter, the active pair and the focus. applyMainSnapshot resets the layout, then walks
 * the stream, putting the database, set and record straight into the view state and holding the
 * other values in locals. Only after the walk does it set the splitters, the second pair and the
 * active pair. A ZTPhotoMaker names a database by a position it gives, while any other photo
 * stores the path inline.
 */
#include "ui/main/main_snapshot_model.h"

#include <cstring>
#include <vector>

#include "ui/snapshot/zt_photo_maker.h"

namespace qv {

namespace {

constexpr uint32_t kLowerPairTypes = 10;
constexpr int kUpperPairAlone = 100;

void writeWordField(ZTPhoto& photo, uint32_t type, uint32_t value) {
    unsigned char word[4];
    storeLE32(word, value);
    photo.writeCurrentField(type, 4, word);
}

void writeByteField(ZTPhoto& photo, uint32_t type, uint8_t value) {
    photo.writeCurrentField(type, 1, &value);
}

std::optional<uint32_t> wordOf(const ZTPhoto& photo) {
    if (photo.getLength() < 4 || !photo.getData()) return std::nullopt;
    return loadLE32(photo.getData());
}

std::optional<uint8_t> byteOf(const ZTPhoto& photo) {
    if (photo.getLength() < 1 || !photo.getData()) return std::nullopt;
    return photo.getData()[0];
}

}  // namespace

void writeMainSnapshot(ZTPhoto& photo, MainWindowModel& model, const MainSplitterModels& splitters,
                       std::optional<ViewId> entered) {
    photo.setUserID(kMainPhotoUser);
    auto* maker = dynamic_cast<ZTPhotoMaker*>(&photo);
    const ZTViewState& state = model.viewState();
    // The lower pair is written only while it is shown, and a pair without a database writes none
    // of its four fields.
    const int pairs = model.secondPairShown() ? 2 : 1;
    for (int pair = 0; pair < pairs; ++pair) {
        const ZTViewSlot& slot = state.slot(pair);
        if (!slot.database) continue;
        const uint32_t base = pair == 0 ? 0 : kLowerPairTypes;
        const std::string path = slot.database->getFileName();
        if (maker) {
            writeWordField(photo, base + 1, uint32_t(maker->getFNIndex(path)));
        } else {
            photo.writeCurrentField(base + 1, uint32_t(path.size() + 1),
                                    reinterpret_cast<const unsigned char*>(path.c_str()));
        }
        writeWordField(photo, base + 2, slot.setID);
        writeWordField(photo, base + 3, slot.recordID);
        const RzSplitterModel& own = pair == 0 ? splitters.upper : splitters.lower;
        writeWordField(photo, base + 4, uint32_t(own.percent()));
    }
    // 100 marks the upper pair alone; applying it leaves the second pair hidden.
    const int pairPercent = model.secondPairShown() ? splitters.pair.percent() : kUpperPairAlone;
    writeWordField(photo, 5, uint32_t(pairPercent));
    const int active = state.activePair();
    writeByteField(photo, 6, active == 0 ? 1 : 0);
    uint8_t focus = 0;
    // The tree's pairOf is -1, never the active pair, so 0 covers a focused tree, a view of the
    // inactive pair and no entered view alike, and applying 0 later focuses the tree.
    if (entered && pairOf(*entered) == active) focus = isRecordView(*entered) ? 2 : 1;
    writeByteField(photo, 7, focus);
}

std::optional<SnapshotFocus> applyMainSnapshot(ZTPhoto& photo, MainWindowModel& model,
                                               const MainSplitterModels& splitters,
                                               bool restoreLayout, const SnapshotGetFile& getFile) {
    // The reset hides the second pair and forgets the record view first, so a snapshot without
    // type 5, or with 100, ends with one pair shown.
    model.resetLayout(splitters.pair);
    auto* maker = dynamic_cast<ZTPhotoMaker*>(&photo);
    ZTViewState& state = model.viewState();
    std::optional<int> own[2];
    std::optional<int> pairPercent;
    std::optional<bool> firstActive;
    std::optional<uint8_t> focus;

    photo.restart(phRead, rsStart);
    photo.setUserID(kMainPhotoUser);
    // The field that is current after the restart is handled first; the walk stops once
    // readNextField returns anything but kFieldRead.
    for (bool more = !photo.isEnd(); more; more = photo.readNextField() == kFieldRead) {
        const uint32_t type = photo.getCurrentTypeID();
        // Types above 10 belong to the lower pair, and the remainder picks the field: type 13 is
        // the lower pair's record ID.
        const int slot = type > kLowerPairTypes ? 1 : 0;
        switch (type % kLowerPairTypes) {
            case 1: {
                std::string name;
                if (maker) {
                    if (std::optional<uint32_t> j = wordOf(photo))
                        name = maker->getFileName(int(int32_t(*j)));
                } else if (photo.getLength() && photo.getData()) {
                    const char* text = reinterpret_cast<const char*>(photo.getData());
                    // strnlen bounds the name by the field's length, so a path stored without its
                    // zero is cut at the end of the field.
                    name.assign(text, strnlen(text, photo.getLength()));
                }
                // An empty name, or no getFile, leaves the pair without a database; setDatabase
                // retitles only when the pair is the active one.
                state.setDatabase(slot, name.empty() || !getFile ? nullptr : getFile(name));
                break;
            }
            case 2:
                if (std::optional<uint32_t> v = wordOf(photo)) state.setSet(slot, *v);
                break;
            case 3:
                if (std::optional<uint32_t> v = wordOf(photo)) state.setRecord(slot, *v);
                break;
            case 4:
                // Types 4 to 7 are read but dropped unless restoreLayout is set, so without it
                // only each pair's database, set and record are restored.
                if (std::optional<uint32_t> v = wordOf(photo); v && restoreLayout)
                    own[slot] = int(int32_t(*v));
                break;
            case 5:
                if (std::optional<uint32_t> v = wordOf(photo); v && restoreLayout)
                    pairPercent = int(int32_t(*v));
                break;
            case 6:
                if (std::optional<uint8_t> v = byteOf(photo); v && restoreLayout)
                    firstActive = *v != 0;
                break;
            case 7:
                if (std::optional<uint8_t> v = byteOf(photo); v && restoreLayout) focus = *v;
                break;
            default:
                break;
        }
    }
    if (own[0]) splitters.upper.setPercent(*own[0]);
    // The lower splitter is applied only when the second pair comes back: a share of 60 shows the
    // lower pair with the bar at 60 %.
    if (pairPercent && *pairPercent < kUpperPairAlone) {
        if (own[1]) splitters.lower.setPercent(*own[1]);
        model.restoreSecondPair(*pairPercent, splitters.pair);
    } else if (pairPercent && *pairPercent != kUpperPairAlone) {
        // A damaged share past the whole height still shows the pair, the bar where it was.
        model.restoreSecondPair(std::nullopt, splitters.pair);
    }
    if (firstActive) state.select(*firstActive ? 0 : 1);
    if (!focus) return std::nullopt;
    // Without type 6, the focus names whichever pair is active after the walk.
    return SnapshotFocus{*focus, firstActive.value_or(state.activePair() == 0)};
}

}  // namespace qv
