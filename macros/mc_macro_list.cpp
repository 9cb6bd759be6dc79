#include "macros/mc_macro_list.h"

#include <algorithm>

#include "ztdb/cursors/ztatom.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/rows/ztrec.h"

namespace qv {

MCMacroList::MCMacroList(ZTFile* file) : file_(file) {
    if (file_ && file_->isUsable()) read();
}

void MCMacroList::read() {
    ZTReadBracket bracket(file_);
    ZTAtom walk(file_, 0);
    std::vector<std::pair<uint32_t, std::string>> found;
    for (int r = walk.findValue(mcitem::kName, "", false, false, false, 0); r == 0;
         r = walk.findNextValue(&walk, 1, false)) {
        if (walk.typeID != mcitem::kName) break;
        found.emplace_back(walk.recordID, walk.value.text ? walk.value.text : "");
        if (found.size() > 100000) break;
    }
    for (const auto& [record, name] : found) {
        auto macro = std::make_unique<MCMacro>(file_);
        if (macro->load(record, name)) add(std::move(macro));
    }
}

int MCMacroList::getItemIndex(const MCMacro* macro) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == macro) return int(i);
    return -1;
}

void MCMacroList::remove(int i) {
    (void)release(i);
}

std::unique_ptr<MCMacro> MCMacroList::release(int i) {
    if (i < 0 || i >= size()) return nullptr;
    std::unique_ptr<MCMacro> out = std::move(items_[size_t(i)]);
    items_.erase(items_.begin() + i);
    return out;
}

void MCMacroList::add(std::unique_ptr<MCMacro> macro) {
    if (!macro) return;
    if (readWord(macro->properties().data() + 46) != 0) hotKeys_.push_back(macro->getHotKeyCode());
    items_.push_back(std::move(macro));
}

namespace {

// A 46-byte call's target among the list.
MCMacro* calledMacro(const SMACRO& call, MCOfferContext& context) {
    return context.list ? context.list->findMacro(call.name(), context) : nullptr;
}

}  // namespace

int okTransfert(MCMacro& macro, MCOfferContext& context) {
    macro.score = 0;
    macro.found = 0;
    macro.wanted = 0;
    if (!context.launchCheck && macro.getIsSwitchTo() && !macro.getLaunchProg() &&
        context.programRuns && !context.programRuns(macro.getLaunchFile(context.programFolder)))
        return 0;
    if (macro.getFieldRepeat() && context.fieldCount == 0) return 0;
    if (context.depth > 30 || macro.inCheck) return 0;

    bool linksHold = true;
    for (uint32_t link : macro.links) {
        bool emptyFixed = false, isLink = false;
        if (!context.fieldOf || !context.fieldOf(link, &emptyFixed, &isLink) || !isLink) {
            linksHold = false;
            break;
        }
    }
    int found = 0;
    int wanted = int(macro.fields.size());
    for (uint32_t field : macro.fields) {
        bool emptyFixed = false, isLink = false;
        if (context.fieldOf && context.fieldOf(field, &emptyFixed, &isLink) && !emptyFixed) ++found;
    }
    if (!macro.getLinkFollowed()) {
        macro.inCheck = true;
        ++context.depth;
        const bool launchCheck = context.launchCheck;
        if (macro.getLaunchProg()) context.launchCheck = true;
        for (const SMACRO& call : macro.macros) {
            MCMacro* called = calledMacro(call, context);
            if (!called || called == &macro || called->getLinkFollowed()) {
                linksHold = false;
                break;
            }
            found += called->found;
            wanted += called->wanted;
        }
        context.launchCheck = launchCheck;
        --context.depth;
        macro.inCheck = false;
    }
    const int threshold = macro.getFieldRatio();
    const int ratio = wanted == 0 || threshold == 0 ? 100 : found * 100 / wanted;
    macro.found = found;
    macro.wanted = wanted;
    if (linksHold && ratio >= threshold)
        macro.score = calculCondition(macro.getCondition().c_str(), false, context.condition) == 1
                          ? ratio
                          : 0;
    return macro.score;
}

int valMacro(MCMacro& macro, MCOfferContext& context) {
    const int score = okTransfert(macro, context);
    if (score == 0) return 0;
    int value = 0;
    if (!macro.getCondition().empty() &&
        calculCondition(macro.getCondition().c_str(), false, context.condition) == 1)
        value += 10000;
    const int threshold = macro.getFieldRatio();
    value += (score + macro.found) * 100 / (threshold == 0 ? 100 : threshold);
    value += 500 * int(macro.links.size());
    return int16_t(uint16_t(value));
}

namespace {

bool offered(MCMacro& macro, MCOfferContext& context) {
    if (okTransfert(macro, context) == 0) return false;
    return context.list && context.list->findMacro(macro.getName(), context) == &macro;
}

}  // namespace

bool isMenuVisible(MCMacro& macro, MCOfferContext& context) {
    return macro.getMenu() && offered(macro, context);
}

bool isButtonVisible(MCMacro& macro, MCOfferContext& context) {
    return macro.getButton() && offered(macro, context);
}

MCMacro* MCMacroList::findMacro(const std::string& name, MCOfferContext& context) {
    MCMacro* best = nullptr;
    int bestValue = 1;
    for (const auto& item : items_) {
        if (item->getName() != name || item->inCheck) continue;
        const int value = valMacro(*item, context);
        if (value > bestValue) {
            best = item.get();
            bestValue = value;
        }
    }
    return best;
}

}  // namespace qv
