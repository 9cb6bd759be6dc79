/*
 * Keeps the main window's stored state in the registry store: the keys cleared at start, a stored
 * rectangle fitted to the screens, the placement group under its Validity guard, and the recent
 * database names. Every function opens its own Registry on the store it is given, so they share
 * only the store's keys. storePlacement and restorePlacement are the two halves of one format: the
 * Width and Height written by one are added back to Left and Top by the other.
 */
#include "ui/main/main_settings_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qv {

namespace {

constexpr const char* kValidity = "Validity";
constexpr int kMinimumSide = 100;
constexpr const char* kSplitterNames[4] = {"Splitter1", "Splitter2", "Splitter3", "Splitter4"};

// Under \Software\Quorvane\6.0: what Ctrl and Alt clear.
constexpr const char* kSessionKey = "Session";
constexpr const char* kAltKeys[] = {"Bookmarks",   "Settings",        "Files",
                                    "Preferences", "Printer\\Labels", "LastFiles"};

void deleteBelowQuorvane(RegistryStore& store, const char* name) {
    Registry reg(store);
    const std::string path = std::string(kQuorvaneKey) + "\\" + name;
    if (reg.keyExists(path)) (void)reg.deleteKey(path);  // a failure leaves the old values
}

// A missing value and one the store will not read as an integer both give nothing, so callers
// cannot tell them apart.
std::optional<int32_t> readNumber(Registry& reg, const char* name) {
    int32_t value = 0;
    if (reg.readInteger(name, &value) != RegResult::ok) return std::nullopt;
    return value;
}

}  // namespace

// Ctrl and Alt are tested separately, so holding both clears the session and every key of
// kAltKeys.
void resetHeldKeySettings(const KeyState& keys, RegistryStore& store) {
    if (keys.isDown(key::kControl)) deleteBelowQuorvane(store, kSessionKey);
    if (keys.isDown(key::kAlt))
        for (const char* name : kAltKeys) deleteBelowQuorvane(store, name);
}

// Example on 1920 by 1080: left 96, top 54, width 1728 and height 972, so the rectangle is {96,
// 54, 1824, 1026}.
RzRect defaultPlacement(int screenWidth, int screenHeight) {
    auto part = [](int pixels, double share) { return int(std::lround(pixels * share)); };
    const int left = part(screenWidth, 0.05), top = part(screenHeight, 0.05);
    return RzRect{left, top, left + part(screenWidth, 0.9), top + part(screenHeight, 0.9)};
}

RzRect boundedPlacement(const RzRect& stored, const std::vector<RzRect>& screens) {
    // With no screens the first screen is taken as 800 by 600, and the overlap loop below then
    // finds nothing, so the result is always the default there, {40, 30, 760, 570}.
    const RzRect first = screens.empty() ? RzRect{0, 0, 800, 600} : screens.front();
    const RzRect fallback = defaultPlacement(first.width(), first.height());
    // The edges as 64-bit numbers: stored values are any 32-bit integers.
    const int64_t width = int64_t{stored.right} - stored.left;
    const int64_t height = int64_t{stored.bottom} - stored.top;
    if (width < kMinimumSide || height < kMinimumSide) return fallback;
    int64_t desktopWidth = 0, desktopHeight = 0;
    RzRect desktop = first;
    for (const RzRect& s : screens) {
        desktop.left = std::min(desktop.left, s.left);
        desktop.top = std::min(desktop.top, s.top);
        desktop.right = std::max(desktop.right, s.right);
        desktop.bottom = std::max(desktop.bottom, s.bottom);
    }
    desktopWidth = desktop.width();
    desktopHeight = desktop.height();
    // Only the size is cut, never the position: stored {-50, 10, 2050, 1010} on one 1920 by 1080
    // screen gives w 1920 and h 1000, overlaps the screen, and opens as {-50, 10, 1870, 1010}.
    const int64_t w = std::min(width, std::max<int64_t>(desktopWidth, kMinimumSide));
    const int64_t h = std::min(height, std::max<int64_t>(desktopHeight, kMinimumSide));
    const int64_t left = stored.left, top = stored.top;
    bool onScreen = false;
    for (const RzRect& s : screens)
        if (left < s.right && left + w > s.left && top < s.bottom && top + h > s.top)
            onScreen = true;
    if (!onScreen) return fallback;
    return RzRect{int(left), int(top), int(left + w), int(top + h)};
}

std::optional<StoredPlacement> restorePlacement(
    RegistryStore& store, const std::function<void(const StoredPlacement&)>& apply) {
    Registry reg(store);
    if (reg.openKey(kSettingsKey, false) != RegResult::ok) return std::nullopt;
    bool valid = false;
    if (reg.readBool(kValidity, &valid) != RegResult::ok) return std::nullopt;
    if (!valid) {
        reg.closeKey();
        (void)reg.deleteKey(kSettingsKey);
        return std::nullopt;
    }
    (void)reg.writeBool(kValidity, false);

    StoredPlacement placement;
    // Only a stored 2 maximises; 0, 1, any other number or a missing value keep the window normal,
    // and only then is the rectangle read.
    if (std::optional<int32_t> state = readNumber(reg, "WinState"); state == 2)
        placement.state = WinState::maximized;
    if (placement.state == WinState::normal) {
        const auto left = readNumber(reg, "Left"), top = readNumber(reg, "Top");
        const auto width = readNumber(reg, "Width"), height = readNumber(reg, "Height");
        if (left && top && width && height) {
            // Right and bottom are summed in 64 bits, and the rectangle is dropped when either
            // leaves the 32-bit range: Left 100 and Width 800 give right 900, while Left
            // 2147483600 with Width 100 leaves rect empty.
            const int64_t right = int64_t{*left} + *width, bottom = int64_t{*top} + *height;
            if (right <= INT32_MAX && bottom <= INT32_MAX && right >= INT32_MIN &&
                bottom >= INT32_MIN)
                placement.rect = RzRect{*left, *top, int(right), int(bottom)};
        }
    }
    for (int i = 0; i < 4; ++i) placement.splitters[size_t(i)] = readNumber(reg, kSplitterNames[i]);
    if (apply) apply(placement);

    (void)reg.writeBool(kValidity, true);
    // The current folder is read only after apply has run and Validity is back at 1, so apply
    // never sees it; it reaches the caller only in the returned placement.
    std::string folder;
    if (reg.readString("CurrentDir", &folder) == RegResult::ok) placement.currentDir = folder;
    return placement;
}

RegResult storePlacement(RegistryStore& store, const PlacementToStore& placement) {
    Registry reg(store);
    RegResult r = reg.openKey(kSettingsKey, true);
    if (r != RegResult::ok) return r;
    // On disk before the group: a group that never lands leaves the old values unused.
    if ((r = reg.writeBool(kValidity, false)) != RegResult::ok) return r;
    if ((r = reg.beginGroup()) != RegResult::ok) return r;
    (void)reg.writeInteger("WinState", int32_t(placement.state));
    (void)reg.writeInteger("Left", placement.rect.left);
    (void)reg.writeInteger("Top", placement.rect.top);
    (void)reg.writeInteger("Width", placement.rect.width());
    (void)reg.writeInteger("Height", placement.rect.height());
    for (int i = 0; i < 4; ++i)
        (void)reg.writeInteger(kSplitterNames[i], placement.splitters[size_t(i)]);
    (void)reg.writeBool(kValidity, true);
    (void)reg.writeString("CurrentDir", placement.currentDir);
    // A write refused inside the group fails the commit, which says why.
    return reg.commitGroup();
}

std::optional<LastFiles> readLastFiles(RegistryStore& store) {
    Registry reg(store);
    if (reg.openKeyReadOnly(kLastFilesKey) != RegResult::ok) return std::nullopt;
    // n counts the run of consecutive File values from File0, so a gap ends it: with File3
    // missing, File5 is never read.
    int n = 0;
    while (reg.valueExists("File" + std::to_string(n))) ++n;
    LastFiles files;
    std::string last;
    for (int i = n - 1; i >= 0; --i) {
        std::string name;
        if (reg.readString("File" + std::to_string(i), &name) != RegResult::ok) break;
        files.names.push_back(name);
        last = name;
    }
    // The loop runs down to index 0, so last holds File0's name; selected is set only when every
    // name was read and that name is not empty, and a failed read leaves it empty.
    if (n > 0 && !files.names.empty() && files.names.size() == size_t(n) && !last.empty())
        files.selected = last;
    return files;
}

}  // namespace qv
