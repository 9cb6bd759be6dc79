/*
 * Keeps preferences objects reachable by a 32-bit number and moves their fields between the
 * defaults, another object and the settings store. Each constructor registers its object in a
 * process-wide table under a fresh number and the destructor removes it, so find() can turn a
 * refresh item's sub ID back into an object. read() lays stored values over the current fields,
 * passing colours and style through the masking setters. write() compares against a freshly built
 * default object and stores only the fields that differ, all inside one group.
 */
#include "settings/zt_prefs.h"

#include <map>
#include <mutex>

#include "platform/user_folders.h"

namespace qv {

namespace {

// No face and no size: the desktop's font (Qt's default), until the user chooses one.
constexpr const char* kDefaultFontName = "";
constexpr int kDefaultFontSize = 0;
constexpr ColorWord kDefaultLinkColor = 0x800000;
constexpr ColorWord kDefaultEditColor = 0xFF0000;

// Live preferences objects by their number. Numbers are never reused, so an item that outlives
// its object finds nothing rather than another object.
struct Live {
    // Every access to objects and next holds this lock, so registering, unregistering and lookup
    // cannot interleave.
    std::mutex mutex;
    std::map<uint32_t, ZTPrefs*> objects;
    // Starts at 1 and is only ever incremented, so no live object is registered under 0.
    uint32_t next = 1;
};

Live& live() {
    // A function-local static is built on first use, so the table exists even for a preferences
    // object made before main.
    static Live instance;
    return instance;
}

}  // namespace

const std::string& getProgPath() {
    return programFolder();
}

// The defaults are set before registration; the copying constructor delegates here, so every
// object, copy or not, gets its own number.
ZTPrefs::ZTPrefs() {
    copy(nullptr);
    Live& l = live();
    std::lock_guard lock(l.mutex);
    id_ = l.next++;
    l.objects[id_] = this;
}

// Delegation first gives defaults and a fresh ID, then copy() overwrites every field but id_; a
// null other leaves the defaults.
ZTPrefs::ZTPrefs(const ZTPrefs* other) : ZTPrefs() {
    copy(other);
}

ZTPrefs::~ZTPrefs() {
    Live& l = live();
    std::lock_guard lock(l.mutex);
    l.objects.erase(id_);
}

ZTPrefs* ZTPrefs::find(uint32_t id) {
    Live& l = live();
    std::lock_guard lock(l.mutex);
    auto it = l.objects.find(id);
    return it == l.objects.end() ? nullptr : it->second;
}

// id_ is deliberately not copied, so each object keeps the number it is registered under in the
// live table.
void ZTPrefs::copy(const ZTPrefs* other) {
    if (other == this) return;
    if (other) {
        fontName_ = other->fontName_;
        fontSize_ = other->fontSize_;
        fontStyle_ = other->fontStyle_;
        linkColor_ = other->linkColor_;
        editColor_ = other->editColor_;
        defaultPath_ = other->defaultPath_;
        synchro_ = other->synchro_;
        macros_ = other->macros_;
        follow_ = other->follow_;
        return;
    }
    fontName_ = kDefaultFontName;
    fontSize_ = kDefaultFontSize;
    fontStyle_ = 0;
    linkColor_ = kDefaultLinkColor;
    editColor_ = kDefaultEditColor;
    // The default folder is the program folder, fetched again on every reset to defaults.
    defaultPath_ = getProgPath();
    synchro_ = false;
    macros_ = true;
    follow_ = true;
}

void ZTPrefs::read(RegistryStore& store) {
    Registry reg(store);
    if (reg.openKey(kPreferencesKey, true) != RegResult::ok) return;
    std::string text;
    int32_t number = 0;
    bool flag = false;
    if (reg.readString("FontName", &text) == RegResult::ok) fontName_ = text;
    // A stored size outside the range, such as 0 or 2000, keeps the current size. The setters
    // below mask the other integers; for example, a stored LinkColor of 0x12345678 becomes
    // 0x345678.
    if (reg.readInteger("FontSize", &number) == RegResult::ok && number >= 1 && number <= 1000)
        fontSize_ = number;
    if (reg.readInteger("FontStyle", &number) == RegResult::ok) setFontStyle(uint32_t(number));
    if (reg.readInteger("LinkColor", &number) == RegResult::ok) setLinkColor(uint32_t(number));
    if (reg.readInteger("EditColor", &number) == RegResult::ok) setEditColor(uint32_t(number));
    if (reg.readString("DefaultPath", &text) == RegResult::ok) defaultPath_ = text;
    if (reg.readBool("Synchronisation", &flag) == RegResult::ok) synchro_ = flag;
    if (reg.readBool("Macros", &flag) == RegResult::ok) macros_ = flag;
    if (reg.readBool("Follow", &flag) == RegResult::ok) follow_ = flag;
}

RegResult ZTPrefs::write(RegistryStore& store) const {
    // A freshly built object holds the defaults to compare against; it takes and gives back its
    // own ID in the live table during the call.
    const ZTPrefs defaults;
    Registry reg(store);
    RegResult r = reg.openKey(kPreferencesKey, true);
    if (r != RegResult::ok) return r;
    if ((r = reg.beginGroup()) != RegResult::ok) return r;
    // Each value is written when it differs from its default and deleted when it does not.
    auto keep = [&](const char* name, bool isDefault, auto write) {
        // Every field passes through here, so a value that went back to its default is removed
        // rather than left stale in the store.
        if (isDefault)
            (void)reg.deleteValue(name);  // absent already is as good
        else
            (void)write(name);
    };
    keep("FontName", fontName_ == defaults.fontName_,
         [&](const char* n) { return reg.writeString(n, fontName_); });
    keep("FontSize", fontSize_ == defaults.fontSize_,
         [&](const char* n) { return reg.writeInteger(n, fontSize_); });
    keep("FontStyle", fontStyle_ == defaults.fontStyle_,
         [&](const char* n) { return reg.writeInteger(n, int32_t(fontStyle_)); });
    keep("LinkColor", linkColor_ == defaults.linkColor_,
         [&](const char* n) { return reg.writeInteger(n, int32_t(linkColor_)); });
    keep("EditColor", editColor_ == defaults.editColor_,
         [&](const char* n) { return reg.writeInteger(n, int32_t(editColor_)); });
    keep("DefaultPath", defaultPath_ == defaults.defaultPath_,
         [&](const char* n) { return reg.writeString(n, defaultPath_); });
    keep("Synchronisation", synchro_ == defaults.synchro_,
         [&](const char* n) { return reg.writeBool(n, synchro_); });
    keep("Macros", macros_ == defaults.macros_,
         [&](const char* n) { return reg.writeBool(n, macros_); });
    keep("Follow", follow_ == defaults.follow_,
         [&](const char* n) { return reg.writeBool(n, follow_); });
    // A refused write fails the group, and the commit says so.
    return reg.commitGroup();
}

void ZTPrefs::fillRefreshInfo(ZTRefreshInfo* info) const {
    // A null info adds nothing.
    if (info) info->addByID(kPrefsFileID, kPrefsRecordID, id_, kPrefsFlags);
}

}  // namespace qv
