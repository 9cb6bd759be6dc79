#pragma once
// One macro: a record of the database open in the main window. Its name, properties, recorded
// key chunks and the lists that decide when it is offered are rows of that record:
//
//   item  row                 content
//   1     text, several       the name reference of each field the macro types (sub-id 65024)
//   3     -                   never written; removed with the sequence
//   5     text                the name, at most 25 characters
//   6     text                the hot key as text
//   7     binary, 57 bytes    the properties block (below)
//   8     binary, at 1, 2...  event chunks, each ending with the end entry 1825
//   10    binary              field identifiers typed (32-bit each)
//   11    binary              macros called (46-byte SMACRO each)
//   12    binary              window identifiers (32-bit each)
//   14/15 binary              first / last chunk of each repeated interval (16-bit each)
//   16    text                the application title
//   18    binary              link fields followed (32-bit each)
//   21    binary              kind of each repeated interval (1 field, 2 link; a byte each)
//   22 24 25 26 27 28  text   condition, button bitmap, program, parameters, folder, comment
//
// Properties block (item 7, little-endian):
//   0 other-program hot key  2 switch to  4 repeat  6 menu  8 button  10 next record
//   12 launch  14 ratio threshold (signed)  16 field repeat  18-36 reserved
//   37 window (32)  41 class signature (32)  45 lock state  46 hot key (9 bytes, an MCErec)
//   55 link followed (16)
//
// Every change that writes more than one row (ending a recording, write, a rewrite of the
// sequence) runs under one counted lock: one commit, so a kill leaves the old macro or the new
// one whole. Chunks recorded before the end are kept in memory until then.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "macros/hook/buffer_macro.h"

class ZTFile;

namespace qv {

// Items of a macro record.
namespace mcitem {
inline constexpr uint32_t kFieldRef = 1;
inline constexpr uint32_t kRemoved3 = 3;
inline constexpr uint32_t kName = 5;
inline constexpr uint32_t kHotKeyText = 6;
inline constexpr uint32_t kProperties = 7;
inline constexpr uint32_t kChunk = 8;
inline constexpr uint32_t kFields = 10;
inline constexpr uint32_t kMacros = 11;
inline constexpr uint32_t kWindows = 12;
inline constexpr uint32_t kIntervalFirst = 14;
inline constexpr uint32_t kIntervalLast = 15;
inline constexpr uint32_t kAppTitle = 16;
inline constexpr uint32_t kLinks = 18;
inline constexpr uint32_t kCycleKinds = 21;
inline constexpr uint32_t kCondition = 22;
inline constexpr uint32_t kBitmap = 24;
inline constexpr uint32_t kProgram = 25;
inline constexpr uint32_t kParams = 26;
inline constexpr uint32_t kWorkDir = 27;
inline constexpr uint32_t kComment = 28;
}  // namespace mcitem

inline constexpr size_t kMacroNameMax = 25;
inline constexpr size_t kPropertiesSize = 57;
inline constexpr int kDefaultRatio = 39;

// Trigger kinds of a macro call.
enum MCTrigger : uint8_t {
    kTrigCompiled = 0,
    kTrigMenu = 1,
    kTrigButton = 2,
    kTrigCall = 3,
    kTrigHotKey = 4
};

// A macro call, also the buffer's 1830 entry: code 0, name 2-26, zero 27, window 28, class
// signature 32, hot key 36-44, trigger 45.
struct SMACRO {
    std::array<uint8_t, 46> bytes{};
    static constexpr size_t kSize = 46;

    SMACRO() { writeWord(bytes.data(), kEntryMacro); }
    static SMACRO make(const std::string& name, uint32_t window, uint32_t signature,
                       const MCErec& hotKey, uint8_t trigger);
    static SMACRO fromBytes(const uint8_t* p);
    std::string name() const;
    uint32_t window() const { return readLong(bytes.data() + 28); }
    uint32_t signature() const { return readLong(bytes.data() + 32); }
    MCErec hotKey() const { return MCErec::fromBytes(bytes.data() + 36); }
    uint8_t trigger() const { return bytes[45]; }
};

// A loop frame of replay.
struct MCBoucle {
    size_t position = 0;    // of the loop entry in the buffer
    uint16_t subIndex = 0;  // chunk holding it
};

struct MCCompileError;

class MCMacro {
  public:
    explicit MCMacro(ZTFile* file);

    // ---- properties ----
    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name.substr(0, kMacroNameMax); }
    const std::string& getComment() const { return comment_; }
    void setComment(const std::string& s) { comment_ = s; }
    bool getMenu() const { return word(6) != 0; }
    void setMenu(bool on) { setWord(6, on); }
    bool getButton() const { return word(8) != 0; }
    void setButton(bool on) { setWord(8, on); }
    const std::string& getBitmapFile() const { return bitmap_; }
    void setBitmapFile(const std::string& s) { bitmap_ = s; }
    bool getRepeat() const { return word(4) != 0; }
    void setRepeat(bool on) { setWord(4, on); }
    bool getNext() const { return word(10) != 0; }
    void setNext(bool on) { setWord(10, on); }
    bool getIsSwitchTo() const { return word(2) != 0; }
    void setIsSwitchTo(bool on) { setWord(2, on); }
    const std::string& getLaunchProgName() const { return appTitle_; }
    void setLaunchProgName(const std::string& s) { appTitle_ = s; }
    bool getLaunchProg() const { return word(12) != 0; }
    void setLaunchProg(bool on) { setWord(12, on); }
    // The program file as stored (no folder when it lies in the program's folder) and as used.
    const std::string& getLaunchFileStored() const { return program_; }
    std::string getLaunchFile(const std::string& programFolder) const;
    void setLaunchFile(const std::string& path, const std::string& programFolder);
    const std::string& getParam() const { return params_; }
    void setParam(const std::string& s) { params_ = s; }
    const std::string& getWorkDir() const { return workDir_; }
    void setWorkDir(const std::string& s) { workDir_ = s; }
    MCErec getHotKeyCode() const { return MCErec::fromBytes(props_.data() + 46); }
    void setHotKeyCode(const MCErec& key);
    const std::string& getHotKeyString() const { return hotKeyText_; }
    bool getIsOtherProgHotKey() const { return word(0) != 0; }
    void setIsOtherProgHotKey(bool on) { setWord(0, on); }
    const std::string& getCondition() const { return condition_; }
    void setCondition(const std::string& s) { condition_ = s; }
    int getFieldRatio() const { return int16_t(word(14)); }
    void setFieldRatio(int ratio) { setWord(14, uint16_t(int16_t(ratio))); }
    bool getFieldRepeat() const { return word(16) != 0; }
    void setFieldRepeat(bool on) { setWord(16, on); }
    uint32_t getWindow() const { return readLong(props_.data() + 37); }
    void setWindow(uint32_t w) { writeLong(props_.data() + 37, w); }
    uint32_t getSignature() const { return readLong(props_.data() + 41); }
    void setSignature(uint32_t s) { writeLong(props_.data() + 41, s); }
    uint8_t getLockState() const { return props_[45]; }
    void setLockState(uint8_t s) { props_[45] = s; }
    bool getLinkFollowed() const { return word(55) != 0; }
    void setLinkFollowed(bool on) { setWord(55, on); }
    const std::array<uint8_t, kPropertiesSize>& properties() const { return props_; }

    // ---- as menus show it ----
    // "Name (Application)\tHot key" when the macro switches to its program, else
    // "Name \tHot key"; '&' in the names doubled, so a menu shows them as typed. The button's
    // caption is the same text.
    std::string getMenuText() const;
    std::string getButtonText() const { return getMenuText(); }
    const std::string& getHintText() const { return comment_; }

    uint32_t getRecordID() const { return recordID_; }
    ZTFile* getFile() const { return file_; }

    // ---- the sequence's lists ----
    std::vector<uint32_t> fields;   // item 10
    std::vector<SMACRO> macros;     // item 11
    std::vector<uint32_t> windows;  // item 12
    std::vector<uint8_t> windowSeen;
    std::vector<uint16_t> intervalFirst;  // item 14
    std::vector<uint16_t> intervalLast;   // item 15
    std::vector<uint32_t> links;          // item 18
    std::vector<uint8_t> linkSeen;
    std::vector<uint8_t> cycleKinds;  // item 21

    // ---- storage ----
    // Writes the texts and the properties block: rows replaced where the record has them (all:
    // every item written afresh). One commit; false when a write failed.
    bool write(bool all);
    // The event buffer up to its end entry (appended here) becomes the next chunk; the buffer
    // is emptied. Kept in memory until commitRecording.
    void saveBloc(CBufferMacro& buffer);
    bool hasPendingChunks() const { return !pending_.empty(); }
    size_t pendingCount() const { return pending_.size(); }
    // Writes the pending chunks, then write(true) and the sequence's lists: one commit. Nothing
    // is written when there is nothing but an empty first chunk.
    bool commitRecording();
    // Replaces the sequence (chunks, items 1, 3, 10-21) with the chunks given and the lists in
    // memory: one commit.
    bool rewriteSequence(const std::vector<std::vector<uint8_t>>& chunks);
    // Deletes the record. One commit.
    bool deleteFile();

    // ---- the text form (macros/mc_text.h) ----
    // The text of the stored chunks, whole.
    void readText(std::string* text);
    // -1 when the text compiles, else the position compiling answers (error says more).
    int isErrorCompilation(const std::string& text, MCCompileError* error = nullptr);
    // Compiles the text into memory and, when it is valid, replaces the chunks and the
    // sequence's lists under one counted lock: -1 when stored, the position of a compile error
    // (error says more), or kWriteTextFailed when the database refused the write (read-only,
    // or a write failed): the stored macro is then the one before.
    int writeText(const std::string& text, MCCompileError* error = nullptr);
    static constexpr int kWriteTextFailed = -2;

    // ---- replay ----
    // Reads the chunk at the current sub-index into the buffer and moves on; false when there
    // is none, it does not end with a sound run of entries and 1825, or it starts with 1825.
    // Without plain, the repeated intervals first choose the sub-index (moreField, moreLink:
    // whether the interval's kind goes on).
    bool readBloc(CBufferMacro& buffer, bool plain, bool moreField = false, bool moreLink = false);
    bool readNetBloc(CBufferMacro& buffer, bool plain, bool moreField = false,
                     bool moreLink = false);
    uint16_t getSubIndex() const { return subIndex_; }
    void setSubIndex(uint16_t i) { subIndex_ = i; }
    // The chunks as stored, in order (for tests and the text form).
    std::vector<std::vector<uint8_t>> readChunks();

    std::vector<MCBoucle> loops;
    uint8_t savedLockState = 0;
    int score = 0;
    int found = 0;
    int wanted = 0;
    bool inCheck = false;  // okTransfert's guard against calls that come back

    // Loads a record as a macro: false when it is none (a name over 25 characters, no item 7
    // that decodes).
    bool load(uint32_t recordID, const std::string& name);

    // The program-path rule: a path in the program's folder without it, and back.
    static std::string storedPath(const std::string& path, const std::string& programFolder);
    static std::string usedPath(const std::string& stored, const std::string& programFolder);

  private:
    uint16_t word(size_t offset) const { return readWord(props_.data() + offset); }
    void setWord(size_t offset, uint16_t v) { writeWord(props_.data() + offset, v); }
    // Under the caller's lock.
    bool writeTexts(bool all);
    bool writeInfoSequence();
    // chunks: the chunk rows go too.
    bool removeSequence(bool chunks = true);
    bool writeChunk(uint16_t subIndex, const std::vector<uint8_t>& bytes);
    bool writeBinary(uint32_t item, const std::vector<uint8_t>& bytes);

    ZTFile* file_;
    uint32_t recordID_ = 0;
    uint16_t subIndex_ = 1;
    uint16_t nextChunk_ = 1;  // of the recording
    std::vector<std::vector<uint8_t>> pending_;
    int activeKind_ = 0;  // of the repeated interval replay is in

    std::array<uint8_t, kPropertiesSize> props_{};
    std::string name_, comment_, bitmap_, appTitle_, program_, params_, workDir_, hotKeyText_,
        condition_;
};

}  // namespace qv
