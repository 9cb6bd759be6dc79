/*
 * Keeps a growing table of database names that photo makers refer to by index, and stores only the
 * entries marked used. Before writeFileNames, updateFlag has to run for the makers whose names
 * must survive, since unmarked entries are skipped. writeFileNames then writes the marked names
 * under consecutive value names and maps each maker's indexes onto those dense positions.
 * readFileNames appends the stored names back in that order, unmarked.
 */
#include "ui/snapshot/zt_file_names.h"

#include <algorithm>

#include "ui/snapshot/zt_photo_maker.h"

namespace qv {

namespace {

std::string valueName(std::size_t k) {
    return "fileName" + std::to_string(k);
}

}  // namespace

// A repeated name keeps its first index. A new name starts unmarked, and nothing here removes
// entries.
int TZTFileNames::getFNIndex(const std::string& name) {
    auto at = std::find_if(entries_.begin(), entries_.end(),
                           [&name](const TZTFileNameStruct& e) { return e.name == name; });
    if (at != entries_.end()) return int(at - entries_.begin());
    entries_.push_back({name, false});
    return int(entries_.size() - 1);
}

std::string TZTFileNames::getFileName(uint32_t i) const {
    return i < entries_.size() ? entries_[i].name : std::string();
}

void TZTFileNames::changeFileName(const std::string& oldName, const std::string& newName) {
    // An unknown oldName is appended first and then renamed.
    entries_[std::size_t(getFNIndex(oldName))].name = newName;
}

void TZTFileNames::updateFlag(const ZTPhotoMaker& maker) {
    for (uint32_t i : maker.fileIndexes())
        if (i < entries_.size()) entries_[i].used = true;
}

RegResult TZTFileNames::writeFileNames(Registry& reg, std::string_view keyPath,
                                       const std::vector<ZTPhotoMaker*>& makers) {
    RegResult result = reg.openKey(keyPath, false);
    if (result != RegResult::ok) return result;
    std::vector<std::pair<uint32_t, uint32_t>> renumbering;
    uint32_t k = 0;
    // Example: with entries 0 and 2 used and 1 unused, fileName0 holds entry 0 and fileName1 holds
    // entry 2, and the renumbering pairs are 0→0 and 2→1.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].used) continue;
        result = reg.writeString(valueName(k), entries_[i].name);
        if (result != RegResult::ok) return result;
        renumbering.emplace_back(uint32_t(i), k);
        ++k;
    }
    // In table order every new number is below the old ones still to come, so an index renumbered
    // here is never taken for a later one.
    for (auto [from, to] : renumbering)
        for (ZTPhotoMaker* maker : makers)
            if (maker) maker->replaceFileIndex(from, to);
    return RegResult::ok;
}

RegResult TZTFileNames::readFileNames(Registry& reg, std::string_view keyPath) {
    RegResult result = reg.openKeyReadOnly(keyPath);
    if (result != RegResult::ok) return result;
    // The list ends at the first value that fails to read. Names are appended after existing
    // entries.
    for (std::size_t k = 0;; ++k) {
        std::string name;
        if (reg.readString(valueName(k), &name) != RegResult::ok) break;
        entries_.push_back({std::move(name), false});
    }
    return RegResult::ok;
}

}  // namespace qv
