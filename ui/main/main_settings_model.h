#pragma once
// What the main window keeps in the settings store between runs, without Qt: the stored keys it
// clears when Ctrl or Alt is held at start, the window placement under "Settings", and the
// databases named under "LastFiles".
//
// "Settings" is a group that is used only when its "Validity" is 1. Reading it writes
// "Validity" 0 first and 1 once the placement has been applied, so a start that dies while
// applying it (a bad value) finds 0 next time, deletes the key and starts from the defaults.
// Writing it writes "Validity" 0 on its own, then every value and "Validity" 1 as one group.
//
// Values that are missing, of the wrong type or out of bounds give the defaults: a state other
// than 0 or 2 opens normal (a window stored minimised would start out of sight), and a
// rectangle narrower or lower than 100 pixels, or off every screen, gives the default one.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_codes.h"
#include "platform/registry.h"
#include "ui/controls/rz_frame_model.h"

namespace qv {

inline constexpr const char* kQuorvaneKey = "\\Software\\Quorvane\\6.0";
inline constexpr const char* kSettingsKey = "\\Software\\Quorvane\\6.0\\Settings";
inline constexpr const char* kLastFilesKey = "\\Software\\Quorvane\\6.0\\LastFiles";

// Held at start: Ctrl clears the session, Alt every other stored setting. Both may apply.
void resetHeldKeySettings(const KeyState& keys, RegistryStore& store);

enum class WinState { normal = 0, minimized = 1, maximized = 2 };

struct StoredPlacement {
    WinState state = WinState::normal;
    std::optional<RzRect> rect;                   // only read for a normal window
    std::array<std::optional<int>, 4> splitters;  // "Splitter1" to "Splitter4"
    std::optional<std::string> currentDir;
};

// The rectangle a window opens in without stored placement: the middle 90 % of the screen.
RzRect defaultPlacement(int screenWidth, int screenHeight);

// The stored rectangle when it can be shown: at least 100 by 100 pixels, overlapping a screen;
// a width or height beyond the desktop is cut to it. Else the default on the first screen.
RzRect boundedPlacement(const RzRect& stored, const std::vector<RzRect>& screens);

// Reads "Settings" and hands what it holds to apply between "Validity" 0 and 1; then the
// stored current folder is returned in it. Nothing (and apply is not called) without a valid
// group: a group whose "Validity" is 0 is deleted.
std::optional<StoredPlacement> restorePlacement(
    RegistryStore& store, const std::function<void(const StoredPlacement&)>& apply);

struct PlacementToStore {
    WinState state = WinState::normal;
    RzRect rect;  // the normal rectangle, also when maximised
    std::array<int, 4> splitters{};
    std::string currentDir;
};
RegResult storePlacement(RegistryStore& store, const PlacementToStore& placement);

// The databases of "LastFiles" in the order they open ("File<n-1>" down to "File0", n being
// the run of consecutive names), and the one to select: "File0" when it is not empty.
struct LastFiles {
    std::vector<std::string> names;
    std::string selected;
};
// Nothing when the key is missing.
std::optional<LastFiles> readLastFiles(RegistryStore& store);

}  // namespace qv
