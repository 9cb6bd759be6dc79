#pragma once
// The one object through which the program reaches the macro engine: the current database, set
// and record, the macro list, the field list of the current record, the window list, the
// link stack; recording into a macro and replaying macros through the key-hook library,
// answering each of its callbacks.
//
// The application callback (code, first, second, context) answers the engine's questions:
//   1 the active field (first: where its value index goes)   2 the records of a run over a
//   list (first: a std::vector<uint32_t> to fill)   3 a program could not be started (second:
//   its title)   5 stop the macro? (4 stops all, 1 goes on, else the current replay ends)
//   6 stop the cycling macro? (1 ends the current replay, 16 also stops cycling, 32 stops all,
//   else it goes on)   7 a replay (1) or a gathering (2) starts   8 it ended   9 key capture
// Without one every question answers 0.
//
// A recording or replay holds its database as a job does, so it cannot be closed under them;
// the macros a replay runs stay alive until it ends, whatever happens to the list.
// User-interface thread only; one manager per process.
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "macros/hook/buff_string.h"
#include "macros/hook/cgmem.h"
#include "macros/hook/ztmc.h"
#include "macros/mc_field.h"
#include "macros/mc_macro.h"
#include "macros/mc_macro_list.h"
#include "macros/mc_winlist.h"
#include "platform_qt/message_pump.h"
#include "ztdb/file/ztrefresh.h"

class ZTFile;

namespace qv {

using MCAppCallback =
    std::function<uint32_t(int code, uintptr_t first, uintptr_t second, void* context)>;

// A followed link, to come back to.
struct MCStackLien {
    uint32_t set = 0;
    uint32_t record = 0;
    uint32_t field = 0;
    uint32_t valueIndex = 0;
};

// What message 0x812D carries: the captured key and its text.
struct MCCapturedKey {
    MCErec key;
    std::string text;
};

class MCHotKeys;

class MCManager : public ZTRefreshedBaseClass {
  public:
    // programFolder ends in '/'.
    explicit MCManager(std::string programFolder);
    ~MCManager() override;
    MCManager(const MCManager&) = delete;
    MCManager& operator=(const MCManager&) = delete;

    static MCManager* current();
    // A top-level window of a running instance (its title cut is "Quorvane"), 0 when none.
    static uintptr_t otherZt();

    void setCallback(MCAppCallback callback, void* context, MessagePump* pump,
                     ReceiverHandle window);
    // The same with a receiver of the manager's own for the library's messages: a stop asked
    // (0x812E) stops as the application answers, a captured key (0x812D) goes to
    // OnCapturedKey.
    void listen(MessagePump& pump, MCAppCallback callback, void* context);
    // Only the application's answers change (the messages stay with the receiver listening).
    void setAppCallback(MCAppCallback callback, void* context) {
        callback_ = std::move(callback);
        context_ = context;
    }
    const std::string& programFolder() const { return programFolder_; }

    ZTFile* getFile() const { return file_; }
    uint32_t getRecord() const { return record_; }
    uint32_t getSet() const { return set_; }
    void setCurrentRecordID(ZTFile* file, uint32_t set, uint32_t record);
    void setRecordID(uint32_t record);
    void setNewID(uint32_t record);
    int refresh(ZTRefreshInfo* info, void* context) override;
    // The database is closing: the manager lets go of it.
    void fileClosed(ZTFile* file);

    MCMacroList* getMCMacrosList();
    MCFieldList* getMCFieldList();
    MCWinList& getWinList() { return winList_; }
    // The hot keys that work in other programs grabbed anew (after the list changed).
    void regrabHotKeys();
    // What the offer rules read now.
    MCOfferContext offerContext();

    // ---- recording ----
    MCMacro* startRecording(uintptr_t window);
    void pauseRecording();
    void reRecording();
    MCMacro* stopRecording();
    // keep: the macro joins the list (named ones get "<name>.BMP" for an empty bitmap) and is
    // written; else its record goes. The kept macro, null when dropped.
    MCMacro* endDialogRecording(bool keep);
    bool isRecording() const { return recording_ != nullptr && recordingOn_; }
    bool isPause() const { return paused_; }
    bool isPlaying() const { return playing_ != nullptr; }
    bool isCycling() const { return cycling_; }
    bool isCapturing() const { return capturing_; }
    MCMacro* recordingMacro() const { return recording_.get(); }
    MCMacro* playingMacro() const { return playing_; }
    void getKey();

    // Commands inserted while recording.
    void recordField(uint32_t field, bool name);
    void recordMacroCall(const MCMacro& macro, uint8_t trigger);
    // A field chosen in the menu: its current value (or its name) typed into the window, and
    // recorded as the field's command while recording. Nothing while a replay runs.
    void insertField(MCField* field, bool name, uintptr_t window);

    int removeMacro(MCMacro* macro);
    bool nextRecord();
    void followLink(MCField* field);
    void returnLink();
    bool menuReturnLink() const { return !links_.empty(); }

    // ---- replay ----
    bool goPlay(MCMacro* macro, uintptr_t window, uint8_t trigger);
    // The user asked to stop (message 0x812E): all, or by the application's answer.
    void stop(bool all, uintptr_t window);
    void stopPlay(bool all);
    // A hot key pressed: plays the macro it belongs to (not while recording, capturing or
    // playing). True when one started.
    bool hotKey(const MCErec& key, bool fromOtherProgram, uintptr_t window);

    // The library's callback.
    uint32_t hookCallback(int code, uintptr_t first, uintptr_t second, const MCErec& key);

    std::function<void(const std::string&)> OnBalloon;
    std::function<void(const MCCapturedKey&)> OnCapturedKey;

  private:
    uint32_t app(int code, uintptr_t first = 0, uintptr_t second = 0);
    void debutEnregistre(MCMacro& macro, uintptr_t window);
    void finEnregistre(bool save);
    bool Go(MCMacro* macro, uintptr_t window);
    bool GoNoInitChamp(MCMacro* macro, uintptr_t window);
    void startReplay(MCMacro* macro, uintptr_t target);
    void launchTick();
    void transfert(const std::string& text, uintptr_t window);
    uint32_t endOfBuffer(uintptr_t first);
    bool playNextChunk();
    bool resumeCaller();
    void endCurrentReplay();
    // Moves forward from the buffer position to the entry that ends the skip; answers the
    // position after it, or 0 when chunks ran out (every macro is stopped then).
    uint32_t skipForward(size_t from, bool toElse, bool toEndLoop);
    MCField* chooseField(uint32_t id);
    void saveRecordingChunk();
    void appendRecording(const uint8_t* entry);
    void appendLineBreak();
    void hold();
    void releaseHold();
    void keyRecorded(const MCErec& key);

    std::string programFolder_;
    MCAppCallback callback_;
    void* context_ = nullptr;
    MessagePump* pump_ = nullptr;
    ReceiverHandle window_ = 0;

    ZTFile* file_ = nullptr;
    uint32_t set_ = 0, record_ = 0;
    std::unique_ptr<MCMacroList> list_;
    std::vector<std::unique_ptr<MCMacroList>> retiredLists_;  // dropped while a replay runs
    std::unique_ptr<MCFieldList> fields_;
    MCWinList winList_;
    std::vector<MCStackLien> links_;

    CGMem recBlock_;
    CGMem playBlock_;
    CBuffString text_;

    // Recording.
    std::unique_ptr<MCMacro> recording_;
    bool recordingOn_ = false;
    bool paused_ = false;
    bool capturing_ = false;
    // The press that ended the last capture, and when: it may come once more by the other
    // path (X's raw event and Qt's own), where it must not play the key it has just defined.
    MCErec capturedPress_{};
    std::chrono::steady_clock::time_point capturedAt_{};
    uint32_t lastField_ = 0, lastLink_ = 0;
    uint16_t lastFieldChunk_ = 0, lastLinkChunk_ = 0;

    // Replay.
    MCMacro* playing_ = nullptr;
    std::vector<MCMacro*> playStack_;
    bool cycling_ = false;
    bool typing_ = false;
    uint8_t typingLock_ = 0;
    uint8_t restoreLock_ = 0;
    int skippedLinks_ = 0;
    int cyclePos_ = -1;  // field cycle position, -1 when none runs
    MCFieldFlags flags_;
    std::vector<uint32_t> runRecords_;
    size_t runPos_ = 0;
    uintptr_t target_ = 0;
    ZTFile* held_ = nullptr;
    size_t recordedLength_ = 0;  // of the recording buffer
    MCMacro* pendingLaunch_ = nullptr;

    // A launched program being waited for.
    QTimer launchTimer_;
    int launchTicks_ = 0;
    std::string launchExe_;

    std::unique_ptr<MCHotKeys> hotKeys_;
    std::unique_ptr<MessageReceiver> receiver_;
};

// Splits launch parameters at blanks outside double quotes (the quotes are dropped).
std::vector<std::string> splitParams(const std::string& params);

}  // namespace qv
