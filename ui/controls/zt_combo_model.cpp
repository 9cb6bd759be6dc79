/*
 * Keeps the items in a vector with the newest first, and mirrors every change onto the caller's
 * history array, which takes each new ZTStr. insertHistory appends in array order; addToList puts
 * the text at the front and trims both lists.
 */
#include "ui/controls/zt_combo_model.h"

#include <algorithm>
#include <memory>

namespace qv {

void ZTComboModel::insertHistory(const ZTArrayP<ZTStr*>* history, bool clear) {
    if (clear) items_.clear();
    if (history == nullptr) return;
    // A null entry becomes an empty item, so item i still matches history element i.
    for (uint32_t i = 0; i < history->size; ++i)
        items_.emplace_back((*history)[i] ? (*history)[i]->text : "");
}

bool ZTComboModel::addToList(const char* text, ZTArrayP<ZTStr*>* history, int max) {
    if (max <= 0) return false;
    const std::string entry = text ? text : "";
    if (std::find(items_.begin(), items_.end(), entry) != items_.end()) return false;
    items_.insert(items_.begin(), entry);
    // Example with max 3 and items c, b, a: adding d gives d, c, b, a; the size 4 is over 3, so
    // index 2 (b) is erased, leaving d, c, a.
    if (max == 1)
        items_.resize(1);
    else if (items_.size() > size_t(max))
        items_.erase(items_.begin() + (max - 1));
    if (history) {
        auto copy = std::make_unique<ZTStr>();
        copy->assign(entry.c_str());
        // If insertAt does not return, the unique_ptr frees the copy; once it returns, release
        // hands the copy to the array.
        history->insertAt(copy.get(), 0);
        (void)copy.release();  // the history owns it now
        if (max == 1 && history->size > 1)
            history->remove(1, history->size - 1);
        else if (history->size > uint32_t(max))
            history->removeAt(uint32_t(max - 1));
    }
    return true;
}

}  // namespace qv
