#include "ui/controls/zt_status_bar_model.h"

namespace qv {

bool ZTStatusBarEntries::add(ZTStatusJob* job, int messageID, int passCount) {
    if (job == nullptr || find(job) != nullptr) return false;
    auto entry = std::make_unique<ZTProgressBar>();
    entry->job = job;
    entry->messageID = messageID;
    entry->passCount = passCount;
    entries_.push_back(std::move(entry));
    return true;
}

bool ZTStatusBarEntries::remove(ZTStatusJob* job, int endCode) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if ((*it)->job != job) continue;
        entries_.erase(it);
        if (OnRemove) OnRemove(job, endCode);
        return true;
    }
    return false;
}

ZTProgressBar* ZTStatusBarEntries::getProgressBar(int index) {
    if (index < 0 || index >= getProgressBarCount()) return nullptr;
    return entries_[size_t(index)].get();
}

ZTProgressBar* ZTStatusBarEntries::find(ZTStatusJob* job) {
    for (auto& entry : entries_)
        if (entry->job == job) return entry.get();
    return nullptr;
}

}  // namespace qv
