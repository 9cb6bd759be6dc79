/*
 * Caches the recent-documents list read from a file path. fillCache reads it lazily and only once,
 * and update() forces a reread. Lookups by index go through scanDir and return the cached path or
 * report failure.
 */
#include "settings/zt_recent_documents.h"

#include "platform/log.h"
#include "platform/recent_documents.h"
#include "platform/user_folders.h"

namespace qv {

TZTRecentDocuments::TZTRecentDocuments() : TZTRecentDocuments(recentListPath()) {}

TZTRecentDocuments::TZTRecentDocuments(std::string listPath) : listPath_(std::move(listPath)) {}

void TZTRecentDocuments::fillCache() {
    // A non-empty cache counts as already read; an empty list on disk is therefore read again at
    // every call.
    if (!cache_.empty() || listPath_.empty()) return;
    std::string error;
    if (readRecentDocuments(listPath_, &cache_, &error) != RecentResult::ok) {
        // The menu then offers nothing; the desktop's list stays as it is.
        logWarning("the recent documents cannot be read: " + error);
        // Clearing drops whatever the failed read left in the cache, so no partial list is
        // offered.
        cache_.clear();
    }
}

void TZTRecentDocuments::update() {
    cache_.clear();
    fillCache();
}

void TZTRecentDocuments::scanDir(int index, std::string* out) const {
    // Negative or too-large indexes give an empty string rather than touching the vector.
    if (index >= 0 && index < getCount())
        *out = cache_[size_t(index)];
    else
        out->clear();
}

bool TZTRecentDocuments::getRecentDocumentPath(int index, std::string* out) {
    if (listPath_.empty()) return false;
    fillCache();
    std::string path;
    scanDir(index, &path);
    if (path.empty()) return false;
    *out = path;
    return true;
}

}  // namespace qv
