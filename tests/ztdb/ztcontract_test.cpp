// The engine's calls as the windows write them, where a form that reads the same to a caller
// used to mean something else: each wrong form now fails to compile, and the right one answers
// as written (the behaviour itself is tested beside each class).
#include <gtest/gtest.h>

#include <type_traits>

#include "ztdb/cursors/ztatom.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/formulas/ztformula.h"
#include "ztdb/records/ztrecord.h"
#include "ztdb/util/ztarray.h"
#include "ztdb/util/ztdatetime.h"
#include "ztdb/util/ztstr.h"

namespace {

// A direction (-1 backwards) read as a bool was true: only the flag compiles.
template <typename A>
concept FindLastTakes = requires(ZTAtom atom, A second) {
    atom.findLastValue(1u, second);
};
static_assert(FindLastTakes<bool>);
static_assert(!FindLastTakes<int>);

// (code, field, mode): a mode in the field's place, or a bare number as the mode, is refused.
template <typename F, typename M>
concept AddExprTakes = requires(ZTFormula formula, F field, M mode) {
    formula.addExpr("", field, mode);
};
static_assert(AddExprTakes<uint32_t, ZTFormulaMode>);
static_assert(!AddExprTakes<ZTFormulaMode, uint32_t>);
static_assert(!AddExprTakes<uint32_t, int>);

// The clock is named: a bool meant local to one caller and UTC to another.
template <typename C>
concept SetNowTakes = requires(ZTDateTime date, C clock) {
    date.setNow(clock);
};
static_assert(SetNowTakes<ZTDateTime::Clock>);
static_assert(!SetNowTakes<bool>);

// Membership calls answer whether the membership changed, as a truth value.
static_assert(std::is_same_v<decltype(std::declval<ZTRecord&>().attachToSet(0, nullptr)), bool>);
static_assert(std::is_same_v<decltype(std::declval<ZTRecord&>().detachFromSet(0, nullptr)), bool>);

// (document, parameters, folder): three texts in that order.
static_assert(std::is_same_v<decltype(&ZTFile::shellExecute),
                             bool (*)(const char*, const char*, const char*)>);

// One array type for IDs, whichever call fills it.
static_assert(
    std::is_invocable_v<decltype(&ZTFile::getRecordSets), ZTFile&, uint32_t, ZTArray<uint32_t>*>);

struct Counted {
    static int alive;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(EngineContract, CallsAnswerAsTheWindowsWriteThem) {
    ZTStr text;
    text.assignInt(-1);
    EXPECT_STREQ(text.text, "-1");
    text.assignInt(4294967295u);
    EXPECT_STREQ(text.text, "4294967295");

    ZTArrayP<Counted*> owned;
    for (int i = 0; i < 3; ++i) owned.add(new Counted, true);
    owned.remove(0, 2);
    EXPECT_EQ(Counted::alive, 1) << "remove deletes what it drops";
    EXPECT_EQ(owned.size, 1u);
}

}  // namespace
