/*
 * Reports failed engine preconditions: ztAssertFailed trims the unit path and passes it to the
 * handler in force. The handler sits in an atomic pointer, so ztSetAssertHandler can swap it while
 * other threads report.
 */
#include "ztdb/util/ztassert.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

void defaultHandler(const char* condition, const char* unit, int line) {
    std::fprintf(stderr, "Assertion failed: %s, %s line %d\n", condition, unit, line);
}

std::atomic<ZTAssertHandler> gHandler{&defaultHandler};

}  // namespace

ZTAssertHandler ztSetAssertHandler(ZTAssertHandler handler) {
    return gHandler.exchange(handler ? handler : &defaultHandler);
}

void ztAssertFailed(const char* condition, const char* unit, int line) {
    // Report the unit from the engine's folder on ("ztdb/util/ztarray.h"), not the machine's path.
    const char* base = unit;
    // The last "/ztdb/" found wins, so "/src/ztdb/util/ztarray.h" gives "ztdb/util/ztarray.h"; a
    // unit without one is reported whole.
    for (const char* p = unit; *p; ++p)
        if (*p == '/' && std::strncmp(p + 1, "ztdb/", 5) == 0) base = p + 1;
    gHandler.load()(condition, base, line);
}
