#pragma once
// The menu state of the main window: one set of flags computed from the active pair's database
// and set, which decides the enabled menu items and the toolbar's buttons. Qt-free.

#include <cstdint>

#include "ui/controls/zt_toolbar_model.h"

namespace qv {

// What the window knows of the active pair.
struct MenuStateInput {
    bool hasFile = false;
    uint32_t options = 0;   // the database's option word
    uint32_t openMode = 0;  // its open mode
    bool treeBroken = false;
    bool treeLocked = false;  // the tree shows it denied
    bool treeReadOnly = false;
    uint32_t access = 0;  // the database's access bits: 2 F, 4 S
    bool hasSet = false;
    bool hasRecord = false;
    bool trashSet = false;
    bool modified = false;  // the active record view has unsaved changes
};

struct MenuState {
    bool hasFile = false;
    bool broken = false;
    bool usable = false;
    bool hasSet = false;
    bool hasRecord = false;
    bool writable = false;
    bool canS = false;
    bool canF = false;
    bool trash = false;
    bool modified = false;

    // The toolbar's eight flags.
    ZTGreyStatus grey() const;
};

inline constexpr uint32_t kAccessF = 2;
inline constexpr uint32_t kAccessS = 4;

MenuState computeMenuState(const MenuStateInput& in);

}  // namespace qv
