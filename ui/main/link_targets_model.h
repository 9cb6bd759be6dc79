#pragma once
// The records a record view's "Insert link to record" menu offers beside those the two pairs
// show: the first of our records on the clipboard, and places of the session history. All are
// in the requesting view's database; none is offered twice.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ZTFile;

namespace qv {

struct LinkTarget {
    uint32_t recordID = 0;
    uint32_t setID = 0;
    bool operator==(const LinkTarget&) const = default;
};

// A place of the session history: its database's path, set and record (0: none).
struct HistoryPlace {
    std::string path;
    uint32_t setID = 0;
    uint32_t recordID = 0;
};

// Appends target unless it has no record or is listed already; true when appended.
bool addLinkTarget(std::vector<LinkTarget>* targets, LinkTarget target);

// The first record of the records this program put on the clipboard, with their set, when
// they are of the database: the first marked one, or the first of their list when all are
// marked. Nothing when the clipboard is another program's (it is not read then: the menu
// never waits on another program), holds none of our records, or holds another database's.
std::optional<LinkTarget> clipboardLinkTarget(ZTFile* database, const void* owner);

// The places of the history that are records of the database at path: the one after the
// current place first, then going back from the current one until two more were added.
void addHistoryTargets(const std::vector<HistoryPlace>& places, int current,
                       const std::string& path, std::vector<LinkTarget>* targets);

}  // namespace qv
