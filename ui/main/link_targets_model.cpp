/*
 * Gathers the extra link targets for a record view, and sends each one through addLinkTarget so
 * that none is listed twice.
 */
#include "ui/main/link_targets_model.h"

#include "exchange/ztasciiexport.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/search/ztresult.h"
#include "ztdb/util/ztclipboard.h"

namespace qv {

bool addLinkTarget(std::vector<LinkTarget>* targets, LinkTarget target) {
    if (target.recordID == 0) return false;
    // Equality compares both the record and the set, so one record under two sets is listed twice.
    for (const LinkTarget& t : *targets)
        if (t == target) return false;
    targets->push_back(target);
    return true;
}

std::optional<LinkTarget> clipboardLinkTarget(ZTFile* database, const void* owner) {
    if (database == nullptr) return std::nullopt;
    ZTClipboard board;
    if (!board.isOurs() || !board.isAvailable(TZTAsciiExport::kClipboardFormat) ||
        !board.openForRead(owner))
        return std::nullopt;
    ZTGlobalMem block;
    const bool read = board.getData(&block, TZTAsciiExport::kClipboardFormat);
    // The clipboard is closed before the block is parsed.
    board.close();
    ZTResult result;
    unsigned char cut = 0;  // the block ends with the cut flag
    // A failed read gives nothing.
    if (!read || !result.readGlobalMem(&block, database, &cut, 1)) return std::nullopt;
    uint32_t recordID = result.getMarkedID(0);
    if (recordID == 0 && result.isAllMarked()) recordID = result.getListID(0);
    if (recordID == 0) return std::nullopt;
    return LinkTarget{recordID, result.getSetMember()};
}

void addHistoryTargets(const std::vector<HistoryPlace>& places, int current,
                       const std::string& path, std::vector<LinkTarget>* targets) {
    auto add = [&](int i) {
        if (i < 0 || i >= int(places.size()) || places[size_t(i)].path != path) return false;
        return addLinkTarget(targets, {places[size_t(i)].recordID, places[size_t(i)].setID});
    };
    (void)add(current + 1);
    int added = 0;
    // With current 3, index 4 is tried first, then 3, 2, 1 and 0 until two are added. A place of
    // another path or a duplicate does not count toward the two.
    for (int i = current; i >= 0 && added < 2; --i)
        if (add(i)) ++added;
}

}  // namespace qv
