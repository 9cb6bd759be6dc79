/*
 * Keeps the main window's photo lists in memory and in the settings store. A ZTPhotoManager owns
 * its photos in order, with index_ as the position and current_ as the photo last added, selected
 * or read. It binds every photo it makes to its one file-name table. A write sets the key's
 * Validity false, writes Size, the name table and one Photo<k> subkey per stored photo, then its
 * own values, then sets Validity true; a read sets Validity false until finishRead. ZTSession and
 * ZTBookmarks change which numbers are read, what follows a read and how photos join, while the
 * free UTF-8 helpers give bookmark names their bound, sort key and menu form.
 */
#include "ui/snapshot/zt_photo_manager.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cwctype>
#include <utility>

#include "ztdb/file/ztfile.h"

namespace qv {

namespace {

// Message-box flags and answers, as the dialog service takes them.
constexpr unsigned kAskOk = 0x0, kAskOkCancel = 0x1, kAskQuestion = 0x20, kAskWarning = 0x30;
constexpr int kAnswerOk = 1;

// One code point of UTF-8 at text[*at], moving past it; -1 for a byte that starts none (it is
// passed alone).
int32_t decodeUtf8(std::string_view text, std::size_t* at) {
    // Worked example: the bytes C3 A9 give extra 1 and cp = 0xC3 & 0x1F = 3, then (3 << 6) | 0x29
    // = 0xE9, and *at advances by 2.
    const unsigned char b0 = static_cast<unsigned char>(text[*at]);
    if (b0 < 0x80) {
        ++*at;
        return b0;
    }
    const int extra = (b0 & 0xE0) == 0xC0   ? 1
                      : (b0 & 0xF0) == 0xE0 ? 2
                      : (b0 & 0xF8) == 0xF0 ? 3
                                            : -1;
    // The last continuation byte sits at *at + extra, so that index must lie inside text; a
    // sequence cut short by the end of the text is rejected.
    if (extra < 0 || *at + std::size_t(extra) >= text.size()) {
        ++*at;
        return -1;
    }
    int32_t cp = b0 & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        const unsigned char b = static_cast<unsigned char>(text[*at + std::size_t(i)]);
        // Each following byte must have the form 10xxxxxx; on failure only the lead byte is
        // consumed, so the caller resumes at the next byte.
        if ((b & 0xC0) != 0x80) {
            ++*at;
            return -1;
        }
        cp = cp << 6 | (b & 0x3F);
    }
    static constexpr int32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 decodes to 0, below kLeast[1] = 0x80), values past U+10FFFF
    // and UTF-16 surrogates.
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++*at;
        return -1;
    }
    *at += std::size_t(extra) + 1;
    return cp;
}

// Expects cp in 0 .. 0x10FFFF, which decodeUtf8 and upperOf guarantee; U+00E9 gives 0xC3 then
// 0xA9.
void encodeUtf8(int32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(char(cp));
    } else if (cp < 0x800) {
        out->push_back(char(0xC0 | cp >> 6));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(char(0xE0 | cp >> 12));
        out->push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | cp >> 18));
        out->push_back(char(0x80 | (cp >> 12 & 0x3F)));
        out->push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

// C0 controls and DEL, plus the C1 range 0x80 .. 0x9F.
bool isControl(int32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// The C library's Unicode case tables, whatever the process's own locale.
locale_t unicodeLocale() {
    // Created once on the first call; a null result makes upperOf leave every non-ASCII code point
    // unchanged.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return locale;
}

int32_t upperOf(int32_t cp) {
    // ASCII is mapped by hand, so plain names sort the same even when the locale cannot be made.
    if (cp < 0x80) return cp >= 'a' && cp <= 'z' ? cp - 'a' + 'A' : cp;
    const locale_t locale = unicodeLocale();
    if (!locale) return cp;
    const wint_t up = towupper_l(wint_t(cp), locale);
    // A mapping outside the Unicode range is ignored, keeping the result encodable.
    return up > 0x10FFFF ? cp : int32_t(up);
}

// key_ with 3 gives key_ followed by "\Photo3"; the same form is written and read.
std::string photoKey(const std::string& key, uint32_t n) {
    return key + "\\Photo" + std::to_string(n);
}

// "Photo<n>" with n in decimal and no leading zero; false for any other name.
bool photoNumber(std::string_view name, uint32_t* n) {
    constexpr std::string_view prefix = "Photo";
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    // "Photo" alone and "Photo01" are refused while "Photo0" is kept, so each number has a single
    // spelling.
    if (name.empty() || (name.size() > 1 && name.front() == '0')) return false;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), *n);
    // from_chars fails on overflow of uint32_t, and trailing text such as "Photo12a" leaves end
    // short of the name's end.
    return error == std::errc() && end == name.data() + name.size();
}

}  // namespace

std::string upperUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const int32_t cp = decodeUtf8(text, &at);
        // Invalid bytes are copied one by one, so the output has exactly as many invalid bytes as
        // the input.
        if (cp < 0)
            out.push_back(text[start]);
        else
            encodeUtf8(upperOf(cp), &out);
    }
    return out;
}

std::string boundedBookmarkName(std::string_view name, std::size_t maxCodePoints) {
    std::string out;
    std::size_t count = 0;
    // Each invalid byte counts as one code point, and only whole sequences are copied, so a name
    // is never cut inside a character.
    for (std::size_t at = 0; at < name.size() && count < maxCodePoints; ++count) {
        const std::size_t start = at;
        const int32_t cp = decodeUtf8(name, &at);
        if (cp >= 0 && isControl(cp))
            out.push_back(' ');
        else
            out.append(name.substr(start, at - start));
    }
    return out;
}

std::string boundedBookmarkName(std::string_view name) {
    return boundedBookmarkName(name, kMaxBookmarkName);
}

bool hasControlCharacter(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const int32_t cp = decodeUtf8(text, &at);
        // Invalid bytes are skipped here, so only decoded control code points make a name refused.
        if (cp >= 0 && isControl(cp)) return true;
    }
    return false;
}

std::string doubleAmpersands(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '&') out.push_back('&');
    }
    return out;
}

std::string singleAmpersands(std::string_view caption) {
    std::string out;
    out.reserve(caption.size());
    for (std::size_t i = 0; i < caption.size(); ++i) {
        out.push_back(caption[i]);
        // A lone "&" is kept; "&&&" gives "&&", since the pair is folded first and the third
        // stays.
        if (caption[i] == '&' && i + 1 < caption.size() && caption[i + 1] == '&') ++i;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// ZTPhotoManager

ZTPhotoManager::ZTPhotoManager(Take take, Display display, GetFile getFile)
    : ZTPhotoManager(std::move(take), std::move(display), std::move(getFile), {}, false,
                     kSessionStoredPhotos, kSessionStoredPhotos) {}

// storeLimit bounds how many of the newest photos a write stores; readLimit bounds how many a read
// takes whatever Size says.
ZTPhotoManager::ZTPhotoManager(Take take, Display display, GetFile getFile, std::string key,
                               bool displayFlag, std::size_t storeLimit, std::size_t readLimit)
    : take_(std::move(take)),
      display_(std::move(display)),
      getFile_(std::move(getFile)),
      key_(std::move(key)),
      displayFlag_(displayFlag),
      storeLimit_(storeLimit),
      readLimit_(readLimit) {}

ZTPhotoManager::~ZTPhotoManager() = default;

std::unique_ptr<ZTPhotoMaker> ZTPhotoManager::makePhoto(uint32_t number, eMode mode) {
    // The callbacks capture this, so a photo must not use them after its manager is destroyed.
    return std::make_unique<ZTPhotoMaker>(
        number, mode, [this](const std::string& name) { return fileNames_.getFNIndex(name); },
        [this](uint32_t i) { return fileNames_.getFileName(i); }, getFile_);
}

void ZTPhotoManager::setIndex(int i) {
    // i may equal the count, a position past the last photo: current_ is then kept and display()
    // shows nothing.
    i = std::clamp(i, 0, getSize());
    index_ = i;
    if (i < getSize()) current_ = photos_[std::size_t(i)].get();
    display();
}

void ZTPhotoManager::display() {
    // Nothing is shown for an index of -1 or past the end.
    if (!display_ || index_ < 0 || index_ >= getSize()) return;
    ZTPhotoMaker* photo = photos_[std::size_t(index_)].get();
    photo->restart(phRead, rsStart);
    display_(photo, displayFlag_);
}

bool ZTPhotoManager::renameFile(const std::string& oldName, const std::string& newName) {
    bool named = false;
    for (std::size_t i = 0; i < fileNames_.size(); ++i) {
        // Every matching entry is renamed, not only the first, so duplicates in the table stay
        // equal.
        if (fileNames_[i].name != oldName) continue;
        fileNames_[i].name = newName;
        named = true;
    }
    return named;
}

bool ZTPhotoManager::removePhoto(unsigned i) {
    if (i >= photos_.size()) return false;
    // current_ is cleared before the erase deletes the photo, so it never points at freed memory;
    // an index_ equal to i then points at the following photo.
    if (current_ == photos_[i].get()) current_ = nullptr;
    photos_.erase(photos_.begin() + std::ptrdiff_t(i));
    if (index_ > int(i)) --index_;
    return true;
}

RegResult ZTPhotoManager::writeAllToRegister(RegistryStore& store) {
    return writeManagers(store, {this});
}

RegResult ZTPhotoManager::writeInGroup(Registry& reg) {
    if (!reg.inGroup()) return RegResult::badState;
    // Only the newest photos are stored: with 35 photos and a limit of 20, n is 20, first is 15,
    // and photos 15 .. 34 become Photo0 .. Photo19.
    const std::size_t n = std::min(photos_.size(), storeLimit_);
    const std::size_t first = photos_.size() - n;
    std::vector<ZTPhotoMaker*> stored;
    std::vector<std::vector<uint32_t>> indexes;  // put back after the write renumbered them
    for (std::size_t i = first; i < photos_.size(); ++i) {
        stored.push_back(photos_[i].get());
        indexes.push_back(photos_[i]->fileIndexes());
        fileNames_.updateFlag(*photos_[i]);
    }
    RegResult result = reg.openKey(key_, true);
    // Validity goes false before anything else, so a write that stops half-way leaves a group the
    // next read deletes.
    if (result == RegResult::ok) result = reg.writeBool(kValidityValue, false);
    if (result == RegResult::ok) result = reg.writeInteger("Size", int32_t(n));
    if (result == RegResult::ok) result = fileNames_.writeFileNames(reg, key_, stored);
    for (std::size_t k = 0; k < stored.size() && result == RegResult::ok; ++k) {
        result = reg.openKey(photoKey(key_, uint32_t(k)), true);
        if (result != RegResult::ok) break;
        const eMode mode = stored[k]->getMode();
        // A photo writes itself only in write mode, and its mode is put back so the list looks as
        // before.
        stored[k]->setMode(phWrite);
        result = stored[k]->writeToRegistry(&reg);
        stored[k]->setMode(mode);
    }
    // The key is opened again because each Photo<k> subkey was left open.
    if (result == RegResult::ok) result = reg.openKey(key_, false);
    if (result == RegResult::ok) result = writeOwnValues(reg);
    if (result == RegResult::ok) result = reg.writeBool(kValidityValue, true);
    // Indexes are put back and used marks cleared on every path, even after a failure.
    for (std::size_t k = 0; k < stored.size(); ++k) stored[k]->setFileIndexes(indexes[k]);
    for (std::size_t i = 0; i < fileNames_.size(); ++i) fileNames_[i].used = false;
    return result;
}

RegResult writeManagers(RegistryStore& store, std::initializer_list<ZTPhotoManager*> managers) {
    Registry reg(store);
    RegResult result = reg.beginGroup();
    for (ZTPhotoManager* manager : managers)
        if (manager && result == RegResult::ok) result = manager->writeInGroup(reg);
    if (result != RegResult::ok) {
        // A failed group is abandoned so the store keeps the previous group whole; the first
        // failing result is returned.
        reg.abandonGroup();
        return result;
    }
    return reg.commitGroup();
}

std::vector<uint32_t> ZTPhotoManager::storedNumbers(Registry&, uint32_t size) {
    std::vector<uint32_t> numbers(size);
    for (uint32_t k = 0; k < size; ++k) numbers[k] = k;
    return numbers;
}

bool ZTPhotoManager::readAllFromRegister(RegistryStore& store) {
    Registry reg(store);
    if (reg.openKey(key_, false) != RegResult::ok) return false;
    // Without a Validity value there is no group, and the list stays untouched.
    if (!reg.valueExists(kValidityValue)) return false;
    if (!isValidGroup(reg)) {
        // Left incomplete by a write or a read that stopped: never used again.
        reg.closeKey();
        (void)reg.deleteKey(key_);
        return false;
    }
    int32_t size = 0;
    // A missing or non-positive Size returns false before the list is cleared.
    if (reg.readInteger("Size", &size) != RegResult::ok || size <= 0) return false;
    // With Size 30 and a read limit of 20, only Photo0 .. Photo19 are read.
    const uint32_t n = uint32_t(std::min<std::size_t>(std::size_t(size), readLimit_));
    // A read that stops half-way (the program ends in it) leaves the group unused.
    (void)reg.writeBool(kValidityValue, false);

    // The list and the name table are replaced only now, after the group proved usable.
    photos_.clear();
    current_ = nullptr;
    fileNames_ = TZTFileNames();
    (void)fileNames_.readFileNames(reg, key_);
    for (uint32_t k : storedNumbers(reg, n)) {
        std::unique_ptr<ZTPhotoMaker> photo = makePhoto(k, phRead);
        // A photo that is missing or unreadable stays, empty.
        if (reg.openKeyReadOnly(photoKey(key_, k)) == RegResult::ok)
            (void)photo->readFromRegistry(&reg);
        photos_.push_back(std::move(photo));
    }
    // index_ and current_ point at the last photo read, or -1 and null when none was kept.
    readCount_ = unsigned(photos_.size());
    index_ = getSize() - 1;
    current_ = photos_.empty() ? nullptr : photos_.back().get();
    afterRead();
    finishRead(reg);
    return true;
}

void ZTPhotoManager::finishRead(Registry& reg) {
    // Validity is written under the manager's key, reopened because a photo subkey may still be
    // open.
    if (reg.openKey(key_, false) == RegResult::ok) (void)reg.writeBool(kValidityValue, true);
}

// ---------------------------------------------------------------------------------------------
// ZTSession

ZTSession::ZTSession(Take take, Display display, GetFile getFile)
    : ZTPhotoManager(std::move(take), std::move(display), std::move(getFile), kSessionKey, false,
                     kSessionStoredPhotos, kSessionStoredPhotos) {}

ZTPhotoMaker* ZTPhotoManager::newPhoto() {
    if (!take_) return nullptr;
    // The number is the current position, 0 before any photo, and take_ fills the photo before the
    // caller receives it.
    std::unique_ptr<ZTPhotoMaker> p = makePhoto(uint32_t(std::max(index_, 0)), phWrite);
    take_(p.get());
    return p.release();
}

bool ZTSession::addPhoto(ZTPhotoMaker* given) {
    if (!given) given = newPhoto();
    if (!given) return false;
    // From here p owns the photo, so every early return deletes it.
    std::unique_ptr<ZTPhotoMaker> p(given);
    p->evalPhotoID(rsStart);
    lastPhotoEmpty_ = false;
    const bool atEntry = index_ >= 0 && index_ < getSize();
    bool samePlace = false;
    if (atEntry) {
        ZTPhotoMaker* entry = photos_[std::size_t(index_)].get();
        ZTFile* file = p->getFile();
        // The entry's database must be at hand too: a place that cannot be compared differs.
        ZTFile* entryFile = file ? entry->getFile() : nullptr;
        samePlace = file && entryFile && file->getFileID() == entryFile->getFileID() &&
                    entry->getSetID() == p->getSetID() && entry->getRecID() == p->getRecID();
    }
    if (samePlace) {
        (void)removePhoto(unsigned(index_));
        // The new photo then takes the removed entry's place: with index_ 3 it drops to 2, and the
        // increment below brings it back to 3.
        --index_;
    } else if (p->getSize() == 0 ||
               (atEntry && photos_[std::size_t(index_)]->getPhotoID() == p->getPhotoID())) {
        // lastPhotoEmpty_ is set only when the photo is dropped for being empty; a duplicate
        // clears it.
        lastPhotoEmpty_ = p->getSize() == 0;
        return false;
    }
    // The views moved on from the current entry: what lay after it is cut.
    if (index_ + 1 < getSize())
        photos_.erase(photos_.begin() + std::ptrdiff_t(index_ + 1), photos_.end());
    // At the limit the oldest leaves and index_ already names the last slot, which the pushed
    // photo takes.
    if (photos_.size() == kSessionMaxPhotos)
        photos_.erase(photos_.begin());
    else
        ++index_;
    p->setMode(phRead);
    current_ = p.get();
    photos_.push_back(std::move(p));
    if (OnChange) OnChange(this);
    return true;
}

bool ZTSession::renameFile(const std::string& oldName, const std::string& newName) {
    if (!ZTPhotoManager::renameFile(oldName, newName)) return false;
    // An entry's name begins with its database's title, the last part of its path.
    auto title = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    for (const auto& p : photos_)
        if (p->getFileName(p->getFNIndex()) == newName)
            (void)p->retitle(title(oldName), title(newName));
    return true;
}

void ZTSession::setIndex(int i) {
    if (i < 0) i = 0;
    // An index above the count is ignored rather than clamped, unlike the base class.
    if (i <= getSize()) ZTPhotoManager::setIndex(i);
}

void ZTSession::finishRead(Registry& reg) {
    // "Validity" stays false while the photo is shown: showing it may fail for good.
    bool last = false;
    // A missing LastPhotoEmpty counts as false.
    if (reg.openKey(key(), false) != RegResult::ok ||
        reg.readBool(kLastPhotoEmptyValue, &last) != RegResult::ok)
        last = false;
    lastPhotoEmpty_ = last;
    if (last || photos_.empty())
        setIndex(getSize());
    else
        display();
    // Validity is set true only after the display, so a display that never returns leaves the
    // group to be deleted at the next read.
    ZTPhotoManager::finishRead(reg);
}

RegResult ZTSession::writeOwnValues(Registry& reg) {
    return reg.writeBool(kLastPhotoEmptyValue, lastPhotoEmpty_);
}

// ---------------------------------------------------------------------------------------------
// ZTBookmarks

ZTBookmarks::ZTBookmarks(Take take, Display display, GetFile getFile)
    : ZTPhotoManager(std::move(take), std::move(display), std::move(getFile), kBookmarksKey, true,
                     kMaxBookmarks, kMaxBookmarks) {}

void ZTBookmarks::takeAPhoto(ZTPhotoMaker* p, const std::string& name) {
    if (!p) return;
    // The name is set after take_, so the views' state cannot overwrite it.
    if (take_) take_(p);
    p->setName(name);
    current_ = p;
    p->setMode(phRead);
}

int ZTBookmarks::addPhoto(const std::string& typed, const std::string& message,
                          const std::string& caption, ZTPhotoMaker* p, bool warnOnly, bool* taken) {
    if (taken) *taken = false;
    // The checks run on the typed text, before control characters could be turned into spaces.
    if (typed.empty() || hasControlCharacter(typed)) return kNameRefused;
    const std::string name = doubleAmpersands(boundedBookmarkName(typed));
    std::unique_ptr<ZTPhotoMaker> made;
    if (!p) {
        made = makePhoto(uint32_t(std::max(index_, 0)), phWrite);
        takeAPhoto(made.get(), name);
    }
    ZTPhotoMaker* photo = made ? made.get() : p;
    // The scan below compares this key against each existing name's upper case, matching the sort
    // order.
    const std::string upper = upperUtf8(name);
    std::size_t at = photos_.size();
    for (std::size_t i = 0; i < photos_.size(); ++i) {
        const std::string other = photos_[i]->getLName();
        // As long as the list stays sorted, an exact duplicate has the same upper key and is met
        // before the scan breaks, so no duplicate slips in.
        if (other == name) {
            if (warnOnly) {
                if (ask_) (void)ask_(message, caption, kAskOk | kAskWarning);
                return kNameTaken;
            }
            const int answer = ask_ ? ask_(message, caption, kAskOkCancel | kAskQuestion) : 0;
            // On Cancel or without an ask callback nothing is replaced and taken stays false; a
            // photo made here is deleted on return.
            if (answer != kAnswerOk) return kReplaced;
            photo->setName(name);
            photo->setMode(phRead);
            // reset deletes the old bookmark and keeps the position, since the name and thus the
            // order are unchanged.
            photos_[i].reset(made ? made.release() : p);
            current_ = photo;
            if (taken) *taken = true;
            return kReplaced;
        }
        // The new bookmark goes before the first name with a greater key, so names with equal keys
        // keep their order of insertion.
        if (upper < upperUtf8(other)) {
            at = i;
            break;
        }
    }
    photo->setName(name);
    photo->setMode(phRead);
    photos_.insert(photos_.begin() + std::ptrdiff_t(at),
                   std::unique_ptr<ZTPhotoMaker>(made ? made.release() : p));
    current_ = photo;
    if (taken) *taken = true;
    return int(at);
}

bool ZTBookmarks::removePhoto(unsigned i, bool detach) {
    if (i >= photos_.size()) return false;
    // The slot gives up ownership before the base erases it, so the photo survives; the caller
    // must already hold the pointer, for example from operator[].
    if (detach) (void)photos_[i].release();
    return ZTPhotoManager::removePhoto(i);
}

std::unique_ptr<ZTPhotoMaker> ZTBookmarks::detachPhoto(unsigned i) {
    if (i >= photos_.size()) return nullptr;
    std::unique_ptr<ZTPhotoMaker> p = std::move(photos_[i]);
    (void)ZTPhotoManager::removePhoto(i);
    return p;
}

void ZTBookmarks::insertPhoto(unsigned i, std::unique_ptr<ZTPhotoMaker> p) {
    if (!p) return;
    // A position past the end appends, and index_ moves with the photos it shifts so it names the
    // same photo; the sort order is not checked.
    i = std::min<unsigned>(i, unsigned(photos_.size()));
    photos_.insert(photos_.begin() + std::ptrdiff_t(i), std::move(p));
    if (index_ >= int(i)) ++index_;
}

int ZTBookmarks::scanPhoto(const std::string& name) const {
    for (std::size_t i = 0; i < photos_.size(); ++i)
        if (photos_[i]->getLName() == name) return int(i);
    return -1;
}

std::vector<uint32_t> ZTBookmarks::storedNumbers(Registry& reg, uint32_t size) {
    // Only the photos that are there: a bookmark the store lost is no nameless bookmark.
    std::vector<uint32_t> numbers;
    std::vector<std::string> names;
    if (reg.openKeyReadOnly(key()) == RegResult::ok && reg.getKeyNames(&names) == RegResult::ok) {
        for (const std::string& name : names) {
            uint32_t n = 0;
            // With size 3, subkeys Photo0, Photo2, Photo07 and Photo25 give 0 and 2: Photo07 has a
            // leading zero and 25 is out of range.
            if (photoNumber(name, &n) && n < size) numbers.push_back(n);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

void ZTBookmarks::afterRead() {
    // Names come back as the menus can show them, and in their order whatever was stored.
    std::vector<std::pair<std::string, std::unique_ptr<ZTPhotoMaker>>> keyed;
    for (auto& photo : photos_) {
        // Twice the bound admits any name addPhoto made, since doubling ampersands can at most
        // double its code points.
        photo->setName(boundedBookmarkName(photo->getLName(), 2 * kMaxBookmarkName));
        keyed.emplace_back(upperUtf8(photo->getLName()), std::move(photo));
    }
    // stable_sort keeps the stored order among names with equal upper case.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    photos_.clear();
    for (auto& [upper, photo] : keyed) photos_.push_back(std::move(photo));
    current_ = photos_.empty() ? nullptr : photos_.back().get();
}

}  // namespace qv
