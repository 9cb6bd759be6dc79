#pragma once
// The main window's own part of a view snapshot (user 1 of a ZTPhoto stream), without Qt.
//
// Fields, for each pair that shows a database (the second pair only while it is shown), the
// upper pair with types 1 to 4 and the lower with 11 to 14; then always types 5 to 7. Numbers
// are 4 bytes, little-endian:
//
//   | type    | length | content                                                        |
//   |---------|--------|----------------------------------------------------------------|
//   | 1 / 11  | 4      | in a ZTPhotoMaker: the local position of the database's name  |
//   | 1 / 11  | n + 1  | in a plain photo: the database's path, zero-terminated          |
//   | 2 / 12  | 4      | the pair's set ID                                                |
//   | 3 / 13  | 4      | the pair's record ID                                             |
//   | 4 / 14  | 4      | the pair's own splitter (RzSplitter3, RzSplitter4), in percent  |
//   | 5       | 4      | the pair splitter (RzSplitter2), in percent; 100: upper alone   |
//   | 6       | 1      | 1 when the upper pair is the active one                          |
//   | 7       | 1      | the view with the focus in the active pair: 1 list, 2 record, 0 |
//
// Applying a snapshot resets the view layout first, then takes the fields in stream order;
// the splitters, the active pair and the focus (types 4 to 7) only when the layout is to be
// restored. The focus is handed back to be posted as message 0x8086.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/controls/rz_splitter_model.h"
#include "ui/main/main_window_model.h"
#include "ui/snapshot/zt_photo.h"

namespace qv {

struct MainSplitterModels {
    RzSplitterModel& pair;   // RzSplitter2
    RzSplitterModel& upper;  // RzSplitter3
    RzSplitterModel& lower;  // RzSplitter4
};

// The focus a snapshot gives back: message 0x8086's wParam (0 tree, 1 list, 2 record) and
// lParam (non-zero: the upper pair).
struct SnapshotFocus {
    uintptr_t view = 0;
    bool firstPair = true;
    bool operator==(const SnapshotFocus&) const = default;
};

// Appends user 1's fields to a photo in write mode. `entered` is the view that last took the
// focus, if any.
void writeMainSnapshot(ZTPhoto& photo, MainWindowModel& model, const MainSplitterModels& splitters,
                       std::optional<ViewId> entered);

// The database of a name as the window opens it (null when it cannot be opened).
using SnapshotGetFile = std::function<ZTFile*(const std::string&)>;

// Applies user 1's fields of a photo in read mode, from the start of its stream. Returns the
// focus to post when the layout was restored and the snapshot names one.
std::optional<SnapshotFocus> applyMainSnapshot(ZTPhoto& photo, MainWindowModel& model,
                                               const MainSplitterModels& splitters,
                                               bool restoreLayout, const SnapshotGetFile& getFile);

}  // namespace qv
