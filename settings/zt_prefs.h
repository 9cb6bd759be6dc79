#pragma once
// The user's preferences: the views' font, the colours of link values and of values being
// edited, the default folder, and the switches for synchronised pairs, macros and following
// links. Kept under \Software\Quorvane\6.0\Preferences, only where they differ from the
// defaults. The main window owns one; the preferences dialog edits a copy. Qt-free.
//
// A change reaches the views as one refresh notice item (file 0xFFFFFFFF, record 0xFFFFFFFD,
// flags 3) whose sub ID names the preferences object: find() gives it back from that number,
// which stands in for the object's address in the 32-bit item.
//
// The font is the desktop's (an empty name, size 0) until the user chooses one. Stored values of
// the wrong type are ignored; a colour keeps its low 24 bits, a style its four style bits, and a
// size outside 1..1000 points is ignored.

#include <cstdint>
#include <string>

#include "platform/registry.h"
#include "platform_qt/look.h"
#include "ztdb/file/ztrefresh.h"

namespace qv {

inline constexpr const char* kPreferencesKey = "\\Software\\Quorvane\\6.0\\Preferences";
inline constexpr uint32_t kPrefsFileID = 0xFFFFFFFF;
inline constexpr uint32_t kPrefsRecordID = 0xFFFFFFFD;
inline constexpr uint32_t kPrefsFlags = 3;

// The program folder, with its trailing '/'.
const std::string& getProgPath();

class ZTPrefs {
  public:
    ZTPrefs();
    explicit ZTPrefs(const ZTPrefs* other);
    ~ZTPrefs();
    ZTPrefs(const ZTPrefs&) = delete;
    ZTPrefs& operator=(const ZTPrefs&) = delete;

    // Takes every field of other, or the defaults when other is null.
    void copy(const ZTPrefs* other);

    const std::string& getFontName() const { return fontName_; }
    int getFontSize() const { return fontSize_; }
    uint32_t getFontStyle() const { return fontStyle_; }  // kFontBold | kFontItalic | ...
    ColorWord getLinkColor() const { return linkColor_; }
    ColorWord getEditColor() const { return editColor_; }
    const std::string& getDefaultPath() const { return defaultPath_; }
    bool getSynchro() const { return synchro_; }
    bool getMacros() const { return macros_; }
    bool getFollow() const { return follow_; }
    StoredFont getFont() const { return StoredFont{fontName_, fontSize_, fontStyle_}; }

    void setFontName(std::string name) { fontName_ = std::move(name); }
    void setFontSize(int size) { fontSize_ = size; }
    void setFontStyle(uint32_t style) { fontStyle_ = style & kStyleBits; }
    void setLinkColor(ColorWord color) { linkColor_ = color & 0xFFFFFF; }
    void setEditColor(ColorWord color) { editColor_ = color & 0xFFFFFF; }
    void setDefaultPath(std::string path) { defaultPath_ = std::move(path); }
    void setSynchro(bool on) { synchro_ = on; }
    void setMacros(bool on) { macros_ = on; }
    void setFollow(bool on) { follow_ = on; }

    // Fills the fields from the store; a value that is missing or unreadable leaves its field.
    void read(RegistryStore& store);
    // Writes the fields that differ from the defaults and deletes the others, in one group.
    RegResult write(RegistryStore& store) const;

    // Adds the preferences item naming this object.
    void fillRefreshInfo(ZTRefreshInfo* info) const;
    uint32_t getID() const { return id_; }
    // The live preferences object of an item's sub ID, or null.
    static ZTPrefs* find(uint32_t id);

    static constexpr uint32_t kStyleBits =
        kFontBold | kFontItalic | kFontUnderline | kFontStrikeOut;

  private:
    std::string fontName_;
    int fontSize_ = 0;
    uint32_t fontStyle_ = 0;
    ColorWord linkColor_ = 0;
    ColorWord editColor_ = 0;
    std::string defaultPath_;
    bool synchro_ = false;
    bool macros_ = true;
    bool follow_ = true;
    uint32_t id_;
};

}  // namespace qv
