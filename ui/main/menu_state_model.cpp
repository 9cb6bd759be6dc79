/*
 * Derives the menu flags as a chain in which each flag needs the one before it. A file that is
 * neither broken nor locked is usable, a usable file can have a set, and a set can have a record.
 * Writing needs a usable tree that is not read-only, and S and F each need their access bit too.
 * grey() copies eight of these flags into the toolbar's struct.
 */
#include "ui/main/menu_state_model.h"

namespace qv {

MenuState computeMenuState(const MenuStateInput& in) {
    MenuState s;
    s.hasFile = in.hasFile;
    // Option bits 2 and 4 and open-mode bits 16 and 32 (an index missing or failed).
    s.broken = in.hasFile &&
               ((in.options & (2u | 4u)) != 0 || (in.openMode & (16u | 32u)) != 0 || in.treeBroken);
    s.usable = in.hasFile && !in.treeLocked && !s.broken;
    s.hasSet = s.usable && in.hasSet;
    s.hasRecord = s.hasSet && in.hasRecord;
    s.writable = s.usable && !in.treeReadOnly;
    s.canS = s.writable && (in.access & kAccessS) != 0;
    s.canF = s.writable && (in.access & kAccessF) != 0;
    s.trash = s.hasSet && in.trashSet;
    s.modified = in.modified;
    return s;
}

ZTGreyStatus MenuState::grey() const {
    ZTGreyStatus g;
    g.hasFile = hasFile;
    g.usable = usable;
    g.hasSet = hasSet;
    g.canF = canF;
    g.writable = writable;
    g.canS = canS;
    g.hasRecord = hasRecord;
    g.trash = trash;
    return g;
}

}  // namespace qv
