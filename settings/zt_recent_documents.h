#pragma once
// The documents the user opened lately on the desktop, for the record view's insert menu: the
// local files of the shared recent-documents list, newest first from index 0. Read once and
// kept until update(). Qt-free.

#include <string>
#include <vector>

namespace qv {

class TZTRecentDocuments {
  public:
    // The desktop's list (recentListPath()).
    TZTRecentDocuments();
    // The list kept at listPath; an empty path is no list.
    explicit TZTRecentDocuments(std::string listPath);

    // Reads the list unless the cache holds entries already.
    void fillCache();
    // Forgets the cache and reads the list again.
    void update();
    int getCount() const { return int(cache_.size()); }
    // The cached entry, or empty text past the ends.
    void scanDir(int index, std::string* out) const;
    // False without a list, past its end, or for an empty entry; else out is the path.
    bool getRecentDocumentPath(int index, std::string* out);

  private:
    std::string listPath_;
    std::vector<std::string> cache_;
};

}  // namespace qv
