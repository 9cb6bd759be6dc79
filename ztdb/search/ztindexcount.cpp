/*
 * Counts a result's rows as a job. It tries the value index first and scans the rows when the
 * index cannot count them. run rebuilds the query from result_ on the job's own file, tries
 * ZTSearch::countFromIndex, and otherwise runs a ZTScan whose callback counts each scanned row.
 * Both paths report progress through report, which sends only rising percents.
 */
#include "ztdb/search/ztindexcount.h"

#include <algorithm>

#include "ztdb/search/ztlist.h"

ZTIndexCount::ZTIndexCount(ZTFile* file, bool threaded) : ZTThread(file, threaded) {}

ZTIndexCount::~ZTIndexCount() {
    waitForEnd();
}

bool ZTIndexCount::applies(ZTResult* result) {
    if (result == nullptr || !result->isValid() || result->hasIDList()) return false;
    ZTSearch probe(result->getFile(), false, 0, 2);
    return probe.queryResult(result, nullptr, nullptr, 0, false, 0) && probe.countsFromIndex();
}

void ZTIndexCount::setResult(const ZTResult& result) {
    // run reads result_, so a running job must end before it is replaced.
    waitForEnd();
    result_.copy(result);
}

bool ZTIndexCount::report(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent > reported_) {
        reported_ = percent;
        notify(kZTCodeProgress, 0, uintptr_t(percent));
    }
    return running_.load();
}

void ZTIndexCount::run() {
    count_.store(0);
    fromIndex_.store(false);
    // With -1 the first report, even one of 0 percent, is sent.
    reported_ = -1;
    ZTFile* file = getThreadFile();
    if (file == nullptr) return;
    // The same query on the job's own database.
    ZTResult result(file, result_.isAdoptingLists());
    const ZTArray<uint32_t>& sets = result_.getQueryIDs();
    result.setQuery(result_.getText(), result_.getSortingField(), result_.getSetMember(),
                    result_.getSetFirstField(), result_.getOption(), sets.size ? &sets : nullptr);
    {
        ZTSearch search(file, false, 0, 2);
        if (search.queryResult(&result, nullptr, nullptr, 0, false, 0)) {
            bool stopped = false;
            const int64_t n = search.countFromIndex(
                [&](double share) { return report(int(share * 100.0)); }, &stopped);
            // A negative count means the index gave no answer, so the scan below counts instead.
            if (n >= 0) {
                count_.store(uint32_t(std::min<int64_t>(n, UINT32_MAX)));
                fromIndex_.store(true);
                if (!stopped) (void)report(100);
                return;
            }
        }
    }
    if (!running_.load()) return;
    // The scan's answer, row by row.
    ZTScan scan(file, false, false, false, ZTScan::kNoMaximum);
    struct Context {
        ZTIndexCount* job;
        uint32_t rows;
    } context{this, 0};
    auto onScan = [](uint32_t code, uintptr_t, uintptr_t b, void* c) -> uint32_t {
        auto* ctx = static_cast<Context*>(c);
        if (code != kZTCodeScanned) return 0;
        ++ctx->rows;
        ctx->job->count_.store(ctx->rows);
        // The scan's progress arrives as b; a false report stops the scan.
        return ctx->job->report(int(b)) ? 0 : kZTAnswerStop;
    };
    if (scan.queryResult(&result, onScan, &context, 1, 0)) count_.store(context.rows);
    if (running_.load()) (void)report(100);
}
