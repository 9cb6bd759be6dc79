#pragma once
// The main window's two lists of view photos: the session history (ZTSession), which Back and
// Forward walk, and the bookmarks (ZTBookmarks), photos the user names. Both are a
// ZTPhotoManager: photos in order with a current position, one table of database names that
// all its photos share, the window's three callbacks (take a photo of the views, show one,
// give the open database of a name) and a stored form in the settings.
//
// The stored form of a manager, in its key (a photo's own values are ZTPhotoMaker's):
//
//   | value or subkey    | type    | content                                                  |
//   |--------------------|---------|----------------------------------------------------------|
//   | "Validity"         | integer | 0 while the group is written or read, 1 once complete   |
//   | "Size"             | integer | the number of photos stored                               |
//   | "fileName<k>"      | string  | the names the stored photos use, k = 0, 1, ... densely   |
//   | "Photo<n>"         | subkey  | photo n, n = 0 .. Size - 1                                 |
//   | "LastPhotoEmpty"   | integer | session only: the last photo offered was empty            |
//
// The session keeps 100 photos in memory and stores the newest 20; the bookmarks are the
// user's own and all of them are stored and read. A whole group is written as one group of the
// settings store: after a failed write the store holds the previous group whole. Subkeys left
// from an earlier, larger write stay; "Size" bounds what is read.
//
// Bookmark names are UTF-8 and stand sorted by their upper case (Unicode simple case mapping)
// in code-point order. A "&" is doubled as the name is added ("R&D" is kept as "R&&D"), since
// names are menu captions.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "ui/snapshot/zt_file_names.h"
#include "ui/snapshot/zt_photo_maker.h"

namespace qv {

inline constexpr const char* kSessionKey = "\\Software\\Quorvane\\6.0\\Session";
inline constexpr const char* kBookmarksKey = "\\Software\\Quorvane\\6.0\\Bookmarks";
inline constexpr std::string_view kLastPhotoEmptyValue = "LastPhotoEmpty";

// Photos the session keeps in memory and in the store.
inline constexpr std::size_t kSessionMaxPhotos = 100;
inline constexpr std::size_t kSessionStoredPhotos = 20;
// A bound on the stored bookmarks read, far above what a person keeps, so that a damaged
// "Size" cannot make a start read for ever.
inline constexpr std::size_t kMaxBookmarks = 10000;
// Longest bookmark name, in code points, before its ampersands are doubled.
inline constexpr std::size_t kMaxBookmarkName = 255;

// The upper case of UTF-8 text by the Unicode simple case mapping; bytes that are not UTF-8
// stay as they are.
std::string upperUtf8(std::string_view text);
// A bookmark name as the bookmarks keep it: at most kMaxBookmarkName code points (cut at a
// character), control characters as spaces. Stored names pass through here as they are read.
std::string boundedBookmarkName(std::string_view name);
std::string boundedBookmarkName(std::string_view name, std::size_t maxCodePoints);
// Whether the text holds a control character (a name typed with one is refused).
bool hasControlCharacter(std::string_view text);
// Every "&" doubled, so that a menu shows the text as it is.
std::string doubleAmpersands(std::string_view text);
// The text a caption with doubled ampersands shows ("R&&D" gives "R&D").
std::string singleAmpersands(std::string_view caption);

class ZTPhotoManager {
  public:
    // Fills a new photo (in write mode) with the state of the views.
    using Take = std::function<void(ZTPhotoMaker*)>;
    // Shows a photo (rewound for reading) in the views; the flag is the manager's display flag.
    using Display = std::function<void(ZTPhoto*, bool)>;
    using GetFile = ZTPhotoMaker::GetFile;
    using Change = std::function<void(ZTPhotoManager*)>;

    ZTPhotoManager(Take take, Display display, GetFile getFile);
    virtual ~ZTPhotoManager();
    ZTPhotoManager(const ZTPhotoManager&) = delete;
    ZTPhotoManager& operator=(const ZTPhotoManager&) = delete;

    // The photo last added, selected or read; null when none.
    ZTPhotoMaker* getPhoto() const { return current_; }
    int getIndex() const { return index_; }
    int getSize() const { return int(photos_.size()); }
    ZTPhotoMaker* operator[](std::size_t i) const {
        return i < photos_.size() ? photos_[i].get() : nullptr;
    }

    // i is clamped to 0 .. count; below the count photo i becomes current; then display().
    virtual void setIndex(int i);
    // The current photo, rewound for reading, to the display callback (when index is a
    // position of a photo).
    void display();
    // A new photo of the views, bound to this manager, in write mode; null without a take
    // callback. The caller owns it until a manager takes it.
    ZTPhotoMaker* newPhoto();
    // Photo i leaves the list and is deleted; false when there is none.
    bool removePhoto(unsigned i);

    // A database now goes by another name: every entry of the name table that named it takes
    // the new one, and the photos follow. False when none named it.
    virtual bool renameFile(const std::string& oldName, const std::string& newName);

    // Writes the group into the manager's key, as one group of the store; the photos and the
    // name table are as before it whatever the result.
    [[nodiscard]] RegResult writeAllToRegister(RegistryStore& store);
    // The same inside a group of the store that the caller began and commits.
    [[nodiscard]] RegResult writeInGroup(Registry& reg);
    // Reads the group of the manager's key over the list: false when there is none, it was
    // left incomplete (then it is deleted) or it holds no photo.
    bool readAllFromRegister(RegistryStore& store);

    TZTFileNames& fileNames() { return fileNames_; }
    bool displayFlag() const { return displayFlag_; }
    unsigned readCount() const { return readCount_; }
    const std::string& key() const { return key_; }

    // Called after a photo joined the session history.
    Change OnChange;

  protected:
    ZTPhotoManager(Take take, Display display, GetFile getFile, std::string key, bool displayFlag,
                   std::size_t storeLimit, std::size_t readLimit);

    // A photo bound to this manager's name table and getFile callback.
    std::unique_ptr<ZTPhotoMaker> makePhoto(uint32_t number, eMode mode);
    // Values a manager of another kind writes inside its group, with its key open.
    virtual RegResult writeOwnValues(Registry&) { return RegResult::ok; }
    // Stored photo numbers to read, in order (all of 0 .. size-1 for the session).
    virtual std::vector<uint32_t> storedNumbers(Registry& reg, uint32_t size);
    // After the photos were read, before the group is finished.
    virtual void afterRead() {}
    // Ends a read that succeeded: "Validity" true again.
    virtual void finishRead(Registry& reg);

    std::vector<std::unique_ptr<ZTPhotoMaker>> photos_;
    ZTPhotoMaker* current_ = nullptr;
    int index_ = -1;
    Take take_;
    Display display_;
    GetFile getFile_;

  private:
    TZTFileNames fileNames_;
    std::string key_;
    bool displayFlag_ = false;
    std::size_t storeLimit_;
    std::size_t readLimit_;
    unsigned readCount_ = 0;
};

// Writes the managers' groups as one group of the store: all of them reach the disk, or none.
[[nodiscard]] RegResult writeManagers(RegistryStore& store,
                                      std::initializer_list<ZTPhotoManager*> managers);

class ZTSession : public ZTPhotoManager {
  public:
    ZTSession(Take take, Display display, GetFile getFile);

    // Adds p (null: a new photo of the views) as the newest entry: the current entry is
    // replaced when p shows the same database, set and record; p is dropped (deleted, false)
    // when empty or equal to the current entry; otherwise the entries after the current one
    // are cut, and the oldest goes when 100 stand. Takes p in every case.
    bool addPhoto(ZTPhotoMaker* p = nullptr);
    // Forward and Back.
    void incIndex() { setIndex(index_ + 1); }
    void decIndex() { setIndex(index_ - 1); }
    // Below 0 counts as 0; above the count changes nothing.
    void setIndex(int i) override;

    // Reading also shows the last entry read (none when the last photo offered was empty).
    bool lastPhotoEmpty() const { return lastPhotoEmpty_; }

    // Also the entries shown by the database are named by its new title (a bookmark's name
    // is its user's and stays).
    bool renameFile(const std::string& oldName, const std::string& newName) override;

  protected:
    RegResult writeOwnValues(Registry& reg) override;
    void finishRead(Registry& reg) override;

  private:
    bool lastPhotoEmpty_ = false;
};

class ZTBookmarks : public ZTPhotoManager {
  public:
    // Asks the user: a message box (text, caption, flags of platform_qt/dialogs.h), giving the
    // button pressed.
    using Ask =
        std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;

    ZTBookmarks(Take take, Display display, GetFile getFile);

    void setAsk(Ask ask) { ask_ = std::move(ask); }

    // Results of addPhoto beside a position.
    static constexpr int kNameTaken = -1;    // warned: the name stands already
    static constexpr int kReplaced = -2;     // asked: replaced (OK) or not (Cancel)
    static constexpr int kNameRefused = -3;  // empty, or a control character in it

    // Adds a bookmark named name (cut to kMaxBookmarkName, ampersands doubled) at its place in
    // the order; p null makes a new photo of the views. When the name stands already: with
    // warnOnly a warning box and kNameTaken; otherwise the question, and on OK the old
    // bookmark is replaced (kReplaced). *taken tells whether p now belongs to the bookmarks;
    // a p not taken stays the caller's.
    int addPhoto(const std::string& name, const std::string& message, const std::string& caption,
                 ZTPhotoMaker* p, bool warnOnly, bool* taken = nullptr);
    // Fills p with the views and names it.
    void takeAPhoto(ZTPhotoMaker* p, const std::string& name);
    // Bookmark i leaves the list: deleted, or handed to the caller when detach is set.
    bool removePhoto(unsigned i, bool detach);
    std::unique_ptr<ZTPhotoMaker> detachPhoto(unsigned i);
    // Puts a photo back at position i as it stands (a rename undone).
    void insertPhoto(unsigned i, std::unique_ptr<ZTPhotoMaker> p);
    // The position of the first bookmark of exactly that display name; -1 when none.
    int scanPhoto(const std::string& name) const;

  protected:
    std::vector<uint32_t> storedNumbers(Registry& reg, uint32_t size) override;
    void afterRead() override;

  private:
    Ask ask_;
};

}  // namespace qv
