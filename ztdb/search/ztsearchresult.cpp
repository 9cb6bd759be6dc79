// The search's own result description: the query it runs, and the rows it has seen.
#include "ztdb/search/ztresult.h"
#include "ztdb/search/ztsearch.h"
#include "ztdb/util/ztassert.h"

void ZTSearch::resultMake() {
    // The search owns this result: resultReset ties it to callerFile_, and resultFree deletes it.
    result_ = new ZTResult(nullptr, false);
}

void ZTSearch::resultFree() {
    delete result_;
    // With result_ null afterwards, a second resultFree deletes nothing.
    result_ = nullptr;
}

void ZTSearch::resultReset() {
    result_->reset(callerFile_, false);
}

void ZTSearch::resultSetQuery(const char* text, uint32_t sortingField, uint32_t setMember,
                              uint32_t setFirstField, bool option,
                              const ZTArray<uint32_t>* setIDs) {
    result_->setQuery(text, sortingField, setMember, setFirstField, option, setIDs);
}

void ZTSearch::resultDropList() {
    result_->setIDList(nullptr);
}

bool ZTSearch::queryResult(ZTResult* result, ZTCallback callback, void* context, int32_t rowsWanted,
                           bool useScroll, uint32_t startPosition) {
    // The result must belong to the caller's database, compared by file ID.
    if (!ZT_ASSERT(isValid()) || !ZT_ASSERT(result != nullptr) ||
        !ZT_ASSERT(result->getFile() != nullptr &&
                   result->getFile()->getFileID() == callerFile_->getFileID()))
        return false;
    const ZTArray<uint32_t>& sets = result->getQueryIDs();
    // Replays the stored query: option becomes 1 or 0, and an empty set list is passed as null.
    return query(result->getText(), result->getSortingField(), result->getSetMember(),
                 result->getSetFirstField(), callback, context, rowsWanted,
                 result->getOption() ? 1 : 0, sets.size ? &sets : nullptr, useScroll,
                 startPosition);
}

void ZTSearch::getResult(ZTResult* out) {
    if (!ZT_ASSERT(out != nullptr)) return;
    {
        // The lock stays held while the window's rows are read and stored in result_.
        lock();
        // The list is built only once, from the window rows in window order.
        if (!result_->hasIDList()) {
            ZTArray<uint32_t> ids;
            for (int32_t i = 0; i < windowCount(); ++i) ids.add(windowAtom(i)->recordID, true);
            // Only when both the start and the end have been reached does the window cover the
            // whole result; that case goes to setIDList, and a partial window goes to storeIDList.
            if (startReached_ && endReached_)
                result_->setIDList(&ids);
            else
                result_->storeIDList(&ids);
        }
        unlock();
    }
    // The copy is made after unlocking, from the list now held.
    out->copy(*result_);
}
