/*
 * Gives every FeatureHost request a body, so a test host overrides only what its feature should
 * use. Requests fall into three kinds: many go through unused, which records a non-fatal gtest
 * failure naming the request and then returns a neutral value; the six that return a reference
 * throw std::logic_error, since there is no neutral reference to hand back; plain queries and view
 * updates such as line, activeDatabase, updateMenus and showRecord answer empty, zero or nothing
 * without failing. setHandler is the one request that keeps state, so a test can run a row's
 * handler itself.
 */
#pragma once
// The main window as a feature sees it, standing in for it in a feature's test: every request
// fails the test unless the test's host answers it, so that a feature asking for more than its
// test expects shows. The handlers given to rows are kept.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/commands/feature.h"

namespace qv::test {

struct StubFeatureHost : FeatureHost {
    // One slot per MenuItem; a slot stays an empty std::function until the feature registers it,
    // so a test checks the slot before calling it.
    std::array<std::function<void()>, kMenuItemCount> handlers;

    void setHandler(MenuItem item, std::function<void()> handler) override {
        // Indexed by the item's underlying number; registering the same item again replaces the
        // earlier handler.
        handlers[size_t(item)] = std::move(handler);
    }
    bool execute(MenuItem) override { return unused("execute"); }
    void addIdlePause(std::function<bool()>) override { unused("addIdlePause"); }
    ResultSource activeResult(ZTResult*) override {
        unused("activeResult");
        return ResultSource::tree;
    }
    void listResult(ZTResult*) override { unused("listResult"); }
    bool saveCurrentRecord() override { return unused("saveCurrentRecord"); }
    // The comma operator records the failure first, then yields nullptr as the result.
    ZTRefreshInfo* beginRefresh() override { return unused("beginRefresh"), nullptr; }
    void endRefresh() override { unused("endRefresh"); }
    // A reference cannot be returned empty, so an unexpected call throws instead of handing
    // anything back.
    TZTBatchOwner batchOwner() override { throw std::logic_error("batchOwner"); }
    DialogService& dialogs() override { throw std::logic_error("dialogs"); }
    RegistryStore& store() override { throw std::logic_error("store"); }
    ZTPrefs& prefs() override { throw std::logic_error("prefs"); }
    ZTFileCache& fileCache() override { throw std::logic_error("fileCache"); }
    // Text lookups stay quiet and answer empty, so a feature may ask for lines its test does not
    // care about.
    std::string line(size_t) const override { return {}; }
    std::string rawLine(size_t) const override { return {}; }
    void showCount(int32_t) override { unused("showCount"); }
    ZTFile* activeDatabase() override { return nullptr; }
    uint32_t activeSetID() override { return 0; }
    uint32_t activeRecordID() override { return 0; }
    uint32_t activeTypeID() override { return 0; }
    int activePair() override { return 0; }
    TZTTreeViewModel* treeModel() override { return nullptr; }
    TZTListViewModel* listViewModel(int) override { return nullptr; }
    std::vector<std::string> openDatabasePaths() override { return {}; }
    ZTFile* getFile(const std::string&) override { return unused("getFile"), nullptr; }
    ZTFile* openDatabase(const std::string&) override { return unused("openDatabase"), nullptr; }
    void updateMenus() override {}
    void postToFocus(uint32_t) override {}
    void showRecord(uint32_t) override {}
    MenuState menuState() override { return {}; }
    void onMenuState(std::function<void(MenuStateInput&)>) override { unused("onMenuState"); }
    void onMenusUpdated(std::function<void(const MenuState&)>) override {
        unused("onMenusUpdated");
    }
    void mirrorMenu(MenuItem, ZTMenuModel&, std::vector<MenuItem>,
                    std::function<void(int)>) override {
        unused("mirrorMenu");
    }
    TZTToolbarModel& toolbarModel() override { throw std::logic_error("toolbarModel"); }
    void snapShot(ZTPhoto*) override { unused("snapShot"); }
    void applySnapshot(ZTPhoto*, bool) override { unused("applySnapshot"); }
    bool applyingSnapshot() const override { return false; }
    void onRestore(std::function<bool()>) override { unused("onRestore"); }
    void onClose(std::function<void()>) override { unused("onClose"); }
    void onRenamed(std::function<void(const std::string&, const std::string&)>) override {
        unused("onRenamed");
    }
    bool renameDatabase(ZTFile*, const std::string&, ZTRefreshInfo*) override {
        return unused("renameDatabase");
    }
    void confirmJobStart(JobId) override { unused("confirmJobStart"); }
    void onJobEnded(std::function<void(JobId)>) override { unused("onJobEnded"); }
    void onJobStart(std::function<bool(JobId, ZTFile*)>) override { unused("onJobStart"); }
    void onMaintenanceRequest(std::function<void(const std::string&, bool)>) override {
        unused("onMaintenanceRequest");
    }

    // ADD_FAILURE is non-fatal, so the test goes on after recording the request's name; the false
    // return lets boolean requests simply write return unused(...).
    bool unused(const char* what) const {
        ADD_FAILURE() << "the feature asked for " << what;
        return false;
    }
};

}  // namespace qv::test
