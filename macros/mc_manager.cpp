#include "macros/mc_manager.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "macros/mc_hotkeys.h"
#include "macros/mc_tables.h"
#include "macros/mc_text.h"
#include "platform/launcher.h"
#include "platform/single_instance.h"
#include "ztdb/file/ztfile.h"

namespace qv {

namespace {

MCManager* gManager = nullptr;
constexpr size_t kBufferSize = 3000;
constexpr size_t kSaveAt = 2800;
constexpr int kMaxChain = 30;
constexpr int kLaunchTicks = 150;  // of 100 ms

}  // namespace

std::vector<std::string> splitParams(const std::string& params) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false, any = false;
    for (char c : params) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) out.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) out.push_back(word);
    return out;
}

MCManager::MCManager(std::string programFolder)
    : programFolder_(std::move(programFolder)), text_(playBlock_) {
    recBlock_.alloc(kBufferSize);
    playBlock_.alloc(kBufferSize);
    gManager = this;
    launchTimer_.setInterval(100);
    QObject::connect(&launchTimer_, &QTimer::timeout, [this] { launchTick(); });
    hotKeys_ = std::make_unique<MCHotKeys>(*this);
}

MCManager::~MCManager() {
    // Nothing of ours may be played or recorded into once we are gone.
    stopPlay(true);
    launchTimer_.stop();
    if (recording_) {
        stopRecording();
        endDialogRecording(false);
    }
    if (capturing_) {
        capturing_ = false;
        EndRec();
    }
    hotKeys_.reset();
    setCallBack({}, nullptr, 0);
    receiver_.reset();
    releaseHold();
    if (gManager == this) gManager = nullptr;
}

MCManager* MCManager::current() {
    return gManager;
}

uintptr_t MCManager::otherZt() {
    MCWinList list;
    for (int i = 0; i < list.getCount(); ++i) {
        const tagMCWin* w = list.getItem(i);
        if (isInstanceTitle(windowTitle(w->window, 100))) return w->window;
    }
    return 0;
}

void MCManager::listen(MessagePump& pump, MCAppCallback callback, void* context) {
    receiver_ = std::make_unique<MessageReceiver>(pump, [this](Message& m) -> intptr_t {
        if (m.id == kMsgStopReplay) {
            stop(m.wParam != 0, uintptr_t(m.lParam));
        } else if (m.id == kMsgCapturedKey) {
            if (auto key = m.payload.take<MCCapturedKey>(); key && OnCapturedKey)
                OnCapturedKey(*key);
        }
        return 0;
    });
    setCallback(std::move(callback), context, &pump, receiver_->handle());
}

void MCManager::setCallback(MCAppCallback callback, void* context, MessagePump* pump,
                            ReceiverHandle window) {
    callback_ = std::move(callback);
    context_ = context;
    pump_ = pump;
    window_ = window;
    setCallBack([this](int code, uintptr_t first, uintptr_t second,
                       const MCErec& key) { return hookCallback(code, first, second, key); },
                pump, window);
}

uint32_t MCManager::app(int code, uintptr_t first, uintptr_t second) {
    return callback_ ? callback_(code, first, second, context_) : 0;
}

void MCManager::setCurrentRecordID(ZTFile* file, uint32_t set, uint32_t record) {
    if (file != file_) {
        file_ = file;
        setFile(file);
        if (list_ && (playing_ || !playStack_.empty())) retiredLists_.push_back(std::move(list_));
        list_.reset();
        regrabHotKeys();
        fields_.reset();
        links_.clear();
        set_ = set;
        record_ = record;
        return;
    }
    if (set == set_ && record == record_) return;
    set_ = set;
    setRecordID(record);
}

void MCManager::setRecordID(uint32_t record) {
    if (record == record_) return;
    record_ = record;
    fields_.reset();
}

void MCManager::setNewID(uint32_t record) {
    record_ = record;
    fields_ = std::make_unique<MCFieldList>(file_, 0, record, [this](uint32_t* index) {
        return app(1, reinterpret_cast<uintptr_t>(index));
    });
}

int MCManager::refresh(ZTRefreshInfo*, void*) {
    fields_.reset();
    return 0;
}

void MCManager::fileClosed(ZTFile* file) {
    if (file == file_) setCurrentRecordID(nullptr, 0, 0);
}

MCMacroList* MCManager::getMCMacrosList() {
    if (!list_) {
        list_ = std::make_unique<MCMacroList>(file_);
        list_->rebuildWindows = [this] { winList_.reset(); };
        regrabHotKeys();
    }
    return list_.get();
}

void MCManager::regrabHotKeys() {
    std::vector<MCErec> keys;
    if (list_)
        for (int i = 0; i < list_->size(); ++i) {
            const MCMacro* m = list_->getItem(i);
            if (m->getIsOtherProgHotKey() && m->getHotKeyCode().key.virtualKey)
                keys.push_back(m->getHotKeyCode());
        }
    if (hotKeys_) hotKeys_->regrab(keys);
}

MCFieldList* MCManager::getMCFieldList() {
    if (!fields_)
        fields_ = std::make_unique<MCFieldList>(file_, set_, record_, [this](uint32_t* index) {
            return app(1, reinterpret_cast<uintptr_t>(index));
        });
    return fields_.get();
}

MCOfferContext MCManager::offerContext() {
    MCOfferContext c;
    MCFieldList* list = getMCFieldList();
    c.fieldCount = size_t(list->getCount());
    c.fieldOf = [list](uint32_t id, bool* emptyFixed, bool* isLink) {
        const MCField* f = list->scanNoChamps(id);
        if (!f) return false;
        *emptyFixed = f->isEmptyFixed();
        *isLink = f->isLink();
        return true;
    };
    c.condition.file = file_;
    c.condition.moreField = flags_.moreField;
    c.condition.moreLink = flags_.moreLink;
    const int cycle = cyclePos_;
    c.condition.valueOf = [list, cycle](const std::string& name, std::string* value) {
        const MCField* f = cycle >= 0 ? list->getItem(cycle) : list->scanNomChamps(name);
        if (!f) return false;
        *value = f->currentText();
        return true;
    };
    // The desktop's windows (round trips to the X server, a link read for each window's
    // program) are listed when an offer first asks whether a program runs, once a context: a
    // menu state asked for a key press lists none while no macro asks.
    auto listed = std::make_shared<bool>(false);
    c.programRuns = [this, listed](const std::string& program) {
        if (!*listed) winList_.reset();
        *listed = true;
        return winList_.scanExe(program) != nullptr;
    };
    c.programFolder = programFolder_;
    c.list = getMCMacrosList();
    return c;
}

void MCManager::hold() {
    if (held_ || !file_) return;
    held_ = file_;
    held_->addJob();
}

void MCManager::releaseHold() {
    if (!held_ || recording_ || playing_ || !playStack_.empty() || launchTimer_.isActive()) return;
    held_->removeJob();
    held_ = nullptr;
    retiredLists_.clear();
}

// ---- recording ----

MCMacro* MCManager::startRecording(uintptr_t window) {
    if (recording_ || capturing_ || !file_) return nullptr;
    recording_ = std::make_unique<MCMacro>(file_);
    hold();
    debutEnregistre(*recording_, window);
    return recording_.get();
}

void MCManager::debutEnregistre(MCMacro& macro, uintptr_t window) {
    paused_ = false;
    macro.setWindow(uint32_t(window));
    macro.setSignature(signWinClass(window));
    recBlock_.free();
    recBlock_.alloc(kBufferSize);
    macro.setLaunchProgName(cutTitle(windowTitle(window, 200)));
    const std::string exe = windowExecutable(window);
    if (window != 0 && exe != "unknown") {
        macro.setLaunchFile(exe, programFolder_);
        macro.setLaunchProg(true);
    } else {
        // Our own windows, or one whose program cannot be told: nothing to switch to.
        macro.setIsSwitchTo(false);
    }
    if (window) setActFocus(window);
    const uint8_t lock = getKeyState() & 253;
    macro.setLockState(lock);
    setKeyState(lock);
    recordingOn_ = true;
    SetRec(recBlock_.handle());
    macro.setLinkFollowed(false);
    lastField_ = lastLink_ = 0;
    lastFieldChunk_ = lastLinkChunk_ = 0;
}

void MCManager::pauseRecording() {
    if (recording_) paused_ = true;
}

void MCManager::reRecording() {
    if (recording_) paused_ = false;
}

void MCManager::finEnregistre(bool save) {
    EndRec();
    recordingOn_ = false;
    if (!recording_) return;
    CBufferMacro buffer(recBlock_);
    // The cursor stands at the end of what was recorded.
    if (save) {
        if (recordedLength_ > 0 || !recording_->hasPendingChunks()) saveRecordingChunk();
        (void)recording_->commitRecording();
    }
    recordedLength_ = 0;
}

MCMacro* MCManager::stopRecording() {
    if (!recording_) return nullptr;
    finEnregistre(true);
    return recording_.get();
}

MCMacro* MCManager::endDialogRecording(bool keep) {
    if (!recording_) return nullptr;
    if (recordingOn_) finEnregistre(false);
    paused_ = false;
    std::unique_ptr<MCMacro> macro = std::move(recording_);
    MCMacro* kept = nullptr;
    if (keep && macro->getRecordID() != 0) {
        if (macro->getBitmapFile().empty() && !macro->getName().empty())
            macro->setBitmapFile(macro->getName() + ".BMP");
        (void)macro->write(false);
        kept = macro.get();
        getMCMacrosList()->add(std::move(macro));
        regrabHotKeys();
    } else {
        (void)macro->deleteFile();
    }
    releaseHold();
    return kept;
}

void MCManager::getKey() {
    // A recording stopped and awaiting its properties is stored already: its hot key is
    // captured then, into the same buffer.
    if (isRecording() || capturing_) return;
    capturing_ = true;
    app(9);
    recBlock_.free();
    recBlock_.alloc(kBufferSize);
    SetRec(recBlock_.handle());
}

void MCManager::saveRecordingChunk() {
    CBufferMacro buffer(recBlock_);
    buffer.setLen(recordedLength_);
    recording_->saveBloc(buffer);
    recordedLength_ = 0;
}

void MCManager::appendRecording(const uint8_t* entry) {
    CBufferMacro buffer(recBlock_);
    buffer.setLen(recordedLength_);
    // Room is kept for the end entry.
    const size_t size = CBufferMacro::entrySize(entry, 64 * 1024);
    if (size == 0) return;
    if (recordedLength_ + size + 2 > recBlock_.size()) saveRecordingChunk();
    buffer.setLen(recordedLength_);
    if (buffer.set(entry)) recordedLength_ = buffer.len();
}

void MCManager::appendLineBreak() {
    const std::vector<uint8_t> e = textEntry(kEntryPlainText, "\r\n");
    appendRecording(e.data());
}

void MCManager::keyRecorded(const MCErec& key) {
    if (capturing_) {
        const uint16_t m = key.key.message;
        const uint8_t vk = key.key.virtualKey;
        if ((m == kMsgKeyDown || m == kMsgSysKeyDown) &&
            (vk == 3 || vk == 8 || vk == 12 || vk == 13 || vk >= 27)) {
            capturing_ = false;
            EndRec();
            capturedPress_ = key;
            capturedAt_ = std::chrono::steady_clock::now();
            MCErec captured = key;
            captured.key.message = kEntryCapturedKey;
            if (pump_ && window_) {
                Message msg{kMsgCapturedKey, 0, 0, {}};
                msg.payload = Payload::make<MCCapturedKey>(MCCapturedKey{captured, stErec(key)});
                pump_->post(window_, std::move(msg));
            }
        }
        return;
    }
    if (!recording_ || !recordingOn_ || paused_) return;
    uint8_t bytes[MCSsmg::kSize];
    key.key.toBytes(bytes);
    appendRecording(bytes);
    if (key.key.message == kMsgKeyUp && key.key.virtualKey == 13) appendLineBreak();
    if (recordedLength_ >= kSaveAt) saveRecordingChunk();
}

void MCManager::recordField(uint32_t field, bool name) {
    if (!recording_ || !recordingOn_ || paused_ || playing_) return;
    const std::vector<uint8_t> e = longEntry(name ? kEntryFieldName : kEntryField, field);
    appendRecording(e.data());
    if (!name) {
        appendLineBreak();
        const uint16_t chunk = uint16_t(recording_->pendingCount() + 1);
        if (field == lastField_ && flags_.moreField) {
            recording_->intervalFirst.push_back(lastFieldChunk_);
            recording_->intervalLast.push_back(chunk);
            recording_->cycleKinds.push_back(1);
        }
        lastField_ = field;
        lastFieldChunk_ = chunk;
        if (!recording_->getLinkFollowed() &&
            std::find(recording_->fields.begin(), recording_->fields.end(), field) ==
                recording_->fields.end())
            recording_->fields.push_back(field);
    }
    saveRecordingChunk();
}

void MCManager::insertField(MCField* field, bool name, uintptr_t window) {
    if (!field || playing_ || typing_) return;
    recordField(field->getID(), name);
    transfert(name ? field->getName() : field->currentText(), window);
}

void MCManager::recordMacroCall(const MCMacro& macro, uint8_t trigger) {
    if (!recording_ || !recordingOn_ || paused_ || playing_) return;
    const SMACRO call = SMACRO::make(macro.getName(), macro.getWindow(), macro.getSignature(),
                                     macro.getHotKeyCode(), trigger);
    appendRecording(call.bytes.data());
    appendLineBreak();
    if (!recording_->getLinkFollowed()) recording_->macros.push_back(call);
    saveRecordingChunk();
}

int MCManager::removeMacro(MCMacro* macro) {
    MCMacroList* list = getMCMacrosList();
    const int index = list->getItemIndex(macro);
    if (index < 0) return -1;
    if (macro == playing_ ||
        std::find(playStack_.begin(), playStack_.end(), macro) != playStack_.end())
        stopPlay(true);
    if (!macro->deleteFile()) return -1;
    list->remove(index);
    regrabHotKeys();
    return index;
}

bool MCManager::nextRecord() {
    if (runPos_ + 1 >= runRecords_.size()) return false;
    ++runPos_;
    setNewID(runRecords_[runPos_]);
    return true;
}

void MCManager::followLink(MCField* field) {
    if (!field) return;
    if (recording_ && recordingOn_ && !paused_ && !playing_) {
        const std::vector<uint8_t> e = longEntry(kEntryLink, field->getID());
        appendRecording(e.data());
        const uint16_t chunk = uint16_t(recording_->pendingCount() + 1);
        if (field->getID() == lastLink_ && flags_.moreLink) {
            recording_->intervalFirst.push_back(lastLinkChunk_);
            recording_->intervalLast.push_back(chunk);
            recording_->cycleKinds.push_back(2);
        }
        lastLink_ = field->getID();
        lastLinkChunk_ = chunk;
        if (!recording_->getLinkFollowed()) recording_->links.push_back(field->getID());
        recording_->setLinkFollowed(true);
        saveRecordingChunk();
    }
    if (playing_ && skippedLinks_ > 0) {
        ++skippedLinks_;
        return;
    }
    if (field->isLink()) {
        const uint32_t linked = field->currentLinkRecord();
        const uint32_t index = field->getCurrent();
        field->nextField(flags_);
        if (linked) {
            links_.push_back({set_, record_, field->getID(), index});
            setNewID(linked);
        }
    } else {
        if (playing_) ++skippedLinks_;
        field->nextField(flags_);
    }
}

void MCManager::returnLink() {
    if (recording_ && recordingOn_ && !paused_ && !playing_) {
        uint8_t e[2];
        writeWord(e, kEntryReturnLink);
        appendRecording(e);
        appendLineBreak();
        saveRecordingChunk();
    }
    if (playing_ && skippedLinks_ > 0) {
        --skippedLinks_;
        return;
    }
    if (links_.empty()) return;
    const MCStackLien back = links_.back();
    links_.pop_back();
    set_ = back.set;
    record_ = back.record;
    fields_ = std::make_unique<MCFieldList>(file_, back.set, back.record, [this](uint32_t* index) {
        return app(1, reinterpret_cast<uintptr_t>(index));
    });
    if (MCField* f = fields_->scanNoChamps(back.field)) f->setCurrent(back.valueIndex);
}

// ---- replay ----

bool MCManager::goPlay(MCMacro* macro, uintptr_t window, uint8_t trigger) {
    if (!macro || !file_) return false;
    // A macro already in the chain would call itself for ever.
    if (macro == playing_ ||
        std::find(playStack_.begin(), playStack_.end(), macro) != playStack_.end() ||
        playStack_.size() >= kMaxChain)
        return false;
    recordMacroCall(*macro, trigger);
    macro->savedLockState = getKeyState();
    if (macro->getNext() && !playing_) {
        runRecords_.clear();
        runPos_ = 0;
        app(7, 2);
        app(2, reinterpret_cast<uintptr_t>(&runRecords_));
        app(8);
        if (!runRecords_.empty()) setNewID(runRecords_[0]);
    }
    return Go(macro, window);
}

bool MCManager::Go(MCMacro* macro, uintptr_t window) {
    cyclePos_ = macro->getFieldRepeat() ? 0 : -1;
    hold();
    MCMacro* caller = playing_;
    if (!caller) restoreLock_ = macro->savedLockState;
    if (!GoNoInitChamp(macro, window)) {
        releaseHold();
        return false;
    }
    if (caller) playStack_.push_back(caller);
    playing_ = macro;
    skippedLinks_ = 0;
    typing_ = false;
    if (macro->getRepeat()) cycling_ = true;
    return true;
}

bool MCManager::GoNoInitChamp(MCMacro* macro, uintptr_t window) {
    CBufferMacro buffer(playBlock_);
    macro->setSubIndex(1);
    macro->loops.clear();
    if (!macro->readNetBloc(buffer, false, flags_.moreField, flags_.moreLink)) return false;
    uintptr_t target = window;
    if (macro->getIsSwitchTo() || macro->getLaunchProg()) {
        const std::string program = macro->getLaunchFile(programFolder_);
        winList_.reset();
        target = 0;
        if (window && fileNameOf(windowExecutable(window)) == fileNameOf(program))
            target = window;
        else if (const tagMCWin* w = winList_.scanExe(program))
            target = w->window;
        if (target) {
            setActFocus(target);
        } else if (macro->getLaunchProg()) {
            std::vector<std::string> argv = {program};
            for (std::string& p : splitParams(macro->getParam())) argv.push_back(std::move(p));
            std::string error;
            const pid_t pid = spawnProcess(argv, &error, macro->getWorkDir());
            if (pid < 0) {
                app(3, 0, reinterpret_cast<uintptr_t>(macro->getLaunchProgName().c_str()));
                return false;
            }
            // The program's window is waited for on a timer; replay starts when it shows.
            launchExe_ = program;
            launchTicks_ = 0;
            playing_ = macro;  // Go makes it the playing one; the timer starts it
            pendingLaunch_ = macro;
            launchTimer_.start();
            return true;
        } else {
            target = window;
        }
    }
    startReplay(macro, target);
    return true;
}

void MCManager::startReplay(MCMacro* macro, uintptr_t target) {
    target_ = target;
    setKeyState(macro->getLockState() & 253);
    if (!playing_ || playing_ == macro) app(7, 1, reinterpret_cast<uintptr_t>(macro));
    SetPlay(playBlock_.handle(), target, macro->getLaunchProg() && pendingLaunch_ ? 500 : 0);
    pendingLaunch_ = nullptr;
}

void MCManager::launchTick() {
    MCMacro* macro = pendingLaunch_;
    if (!macro || macro != playing_) {
        launchTimer_.stop();
        pendingLaunch_ = nullptr;
        return;
    }
    ++launchTicks_;
    winList_.reset();
    const std::string name = fileNameOf(launchExe_);
    const uintptr_t active = activeWindow();
    if (active && fileNameOf(windowExecutable(active)) == name) {
        launchTimer_.stop();
        startReplay(macro, 0);
        return;
    }
    if (launchTicks_ < kLaunchTicks && !winList_.scanExe(launchExe_)) return;
    launchTimer_.stop();
    if (const tagMCWin* w = winList_.scanExe(launchExe_)) {
        setActFocus(w->window);
        startReplay(macro, 0);
        return;
    }
    app(3, 0, reinterpret_cast<uintptr_t>(macro->getLaunchProgName().c_str()));
    pendingLaunch_ = nullptr;
    stopPlay(true);
}

void MCManager::transfert(const std::string& text, uintptr_t window) {
    if (text.empty()) return;
    text_.stringToBuff(text.c_str());
    typing_ = true;
    typingLock_ = getKeyState();
    setKeyState(1);
    // Typed where the macro types: our own window may have taken the keyboard back since the
    // replay gave it to its target (a menu of ours closing does).
    SetPlay(playBlock_.handle(), window ? window : target_, 0);
}

bool MCManager::playNextChunk() {
    CBufferMacro buffer(playBlock_);
    if (!playing_->readNetBloc(buffer, false, flags_.moreField, flags_.moreLink)) return false;
    rePlay(playBlock_.handle(), 0);
    return true;
}

bool MCManager::resumeCaller() {
    while (!playStack_.empty()) {
        playing_ = playStack_.back();
        playStack_.pop_back();
        cyclePos_ = -1;
        if (playNextChunk()) return true;
    }
    return false;
}

uint32_t MCManager::endOfBuffer(uintptr_t first) {
    if (typing_) {
        if (text_.stringToBuff(nullptr)) {
            rePlay(playBlock_.handle(), 0);
            return 0;
        }
        typing_ = false;
        setKeyState(typingLock_);
    }
    if (!playing_) return 0;
    if (first == 0 && playNextChunk()) return 0;
    MCMacro* m = playing_;
    if (cyclePos_ >= 0) {
        if (!flags_.moreField) ++cyclePos_;
        if (cyclePos_ < getMCFieldList()->getCount() && GoNoInitChamp(m, target_)) return 0;
        cyclePos_ = -1;
    }
    if (!m->getRepeat()) {
        if (m->getNext() && nextRecord() && GoNoInitChamp(m, target_)) return 0;
    } else if (cycling_) {
        if (m->getNext() && !runRecords_.empty()) {
            if (!nextRecord()) {
                runPos_ = 0;
                setNewID(runRecords_[0]);
            }
        }
        if (GoNoInitChamp(m, target_)) return 0;
    }
    CBufferMacro(playBlock_).init();
    if (resumeCaller()) return 0;
    stopPlay(false);
    return 0;
}

MCField* MCManager::chooseField(uint32_t id) {
    MCFieldList* list = getMCFieldList();
    list->getCount();
    return cyclePos_ >= 0 ? list->getItem(cyclePos_) : list->scanNoChamps(id);
}

uint32_t MCManager::skipForward(size_t from, bool toElse, bool toEndLoop) {
    CBufferMacro buffer(playBlock_);
    buffer.setLen(from);
    int depth = 1;
    for (int guard = 0; guard < 1 << 20; ++guard) {
        const uint16_t code = buffer.message();
        if (code == kEntryEnd || buffer.size() == 0) {
            if (!playing_->readNetBloc(buffer, true)) break;
            buffer.init();
            continue;
        }
        if (toEndLoop) {
            if (code == kEntryEndLoop) {
                buffer.avance();
                return uint32_t(buffer.len());
            }
        } else if (code == kEntryIf) {
            ++depth;
        } else if (code == kEntryEndIf || (toElse && code == kEntryElse && depth == 1)) {
            if (code == kEntryEndIf) --depth;
            if (depth == 0 || code == kEntryElse) {
                buffer.avance();
                return uint32_t(buffer.len());
            }
        }
        if (!buffer.avance()) break;
    }
    stopPlay(true);
    return 0;
}

void MCManager::endCurrentReplay() {
    app(8);
    finArret();
    if (resumeCaller()) return;
    stopPlay(false);
}

void MCManager::stop(bool all, uintptr_t window) {
    if (all) {
        stopPlay(true);
    } else if (cycling_) {
        const uint32_t answer = app(6);
        if (answer == 32) {
            stopPlay(true);
        } else if (answer == 16) {
            cycling_ = false;
            endCurrentReplay();
        } else if (answer == 1) {
            // The current round ends; the cycle goes on with the next one.
            finArret();
            if (!playing_ || !GoNoInitChamp(playing_, target_)) endCurrentReplay();
        } else {
            resumePlay();
        }
    } else {
        const uint32_t answer = app(5, 3, reinterpret_cast<uintptr_t>(playing_));
        if (answer == 4)
            stopPlay(true);
        else if (answer == 1)
            resumePlay();
        else
            endCurrentReplay();
    }
    if (window) setActFocus(window);
}

void MCManager::stopPlay(bool all) {
    if (!playing_ && playStack_.empty()) {
        releaseHold();
        return;
    }
    uint8_t lock = playing_ ? playing_->savedLockState : restoreLock_;
    if (all) {
        while (!playStack_.empty()) {
            lock = playStack_.back()->savedLockState;
            playStack_.back()->loops.clear();
            playStack_.pop_back();
        }
    }
    if (playing_) playing_->loops.clear();
    playing_ = nullptr;
    // Callers left on the stack can no longer be resumed once the library stops.
    playStack_.clear();
    pendingLaunch_ = nullptr;
    launchTimer_.stop();
    typing_ = false;
    cycling_ = false;
    cyclePos_ = -1;
    app(8);
    if (isPlay()) EndPlay();
    setKeyState(lock);
    releaseHold();
}

bool MCManager::hotKey(const MCErec& key, bool fromOtherProgram, uintptr_t window) {
    if (recording_ || capturing_ || playing_ || !file_) return false;
    if (capturedPress_.key.virtualKey != 0) {
        const MCErec& c = capturedPress_;
        const bool same = c.key.virtualKey == key.key.virtualKey &&
                          bool(c.shift) == bool(key.shift) && bool(c.ctrl) == bool(key.ctrl) &&
                          bool(c.alt) == bool(key.alt);
        // Both paths deliver one press within milliseconds; a later press is the user's.
        const bool samePress =
            same && std::chrono::steady_clock::now() - capturedAt_ < std::chrono::milliseconds(500);
        capturedPress_ = MCErec{};
        if (samePress) return false;
    }
    MCMacroList* list = getMCMacrosList();
    for (int i = 0; i < list->size(); ++i) {
        MCMacro* m = list->getItem(i);
        const MCErec hot = m->getHotKeyCode();
        if (hot.key.virtualKey == 0 || hot.key.virtualKey != key.key.virtualKey ||
            bool(hot.shift) != bool(key.shift) || bool(hot.ctrl) != bool(key.ctrl) ||
            bool(hot.alt) != bool(key.alt))
            continue;
        if (fromOtherProgram && !m->getIsOtherProgHotKey()) continue;
        return goPlay(m, window, kTrigHotKey);
    }
    return false;
}

uint32_t MCManager::hookCallback(int code, uintptr_t first, uintptr_t, const MCErec& key) {
    auto offsetOf = [this](uintptr_t address) {
        return size_t(address - reinterpret_cast<uintptr_t>(playBlock_.address()));
    };
    switch (code) {
        case kCbKeyRecorded:
            keyRecorded(key);
            return 0;
        case kCbBufferEnd:
            return endOfBuffer(first);
        case kCbField:
        case kCbFieldName: {
            if (!playing_) return 0;
            MCField* f = chooseField(uint32_t(first));
            if (code == kCbFieldName) {
                if (f && skippedLinks_ == 0) transfert(f->getName(), 0);
                return 0;
            }
            if (f && !f->isEmptyFixed()) {
                if (skippedLinks_ == 0) transfert(f->currentText(), 0);
                f->nextField(flags_);
            } else {
                flags_ = {};
            }
            return 0;
        }
        case kCbText:
            if (playing_ && first) transfert(reinterpret_cast<const char*>(first), 0);
            return 0;
        case kCbLink:
            if (playing_) followLink(getMCFieldList()->scanNoChamps(uint32_t(first)));
            return 0;
        case kCbReturnLink:
            if (playing_) returnLink();
            return 0;
        case kCbMacro: {
            if (!playing_ || !first) return 0;
            const SMACRO call = SMACRO::fromBytes(reinterpret_cast<const uint8_t*>(first));
            MCOfferContext context = offerContext();
            MCMacro* found = getMCMacrosList()->findMacro(call.name(), context);
            if (found) {
                if (!goPlay(found, target_, kTrigCall)) stopPlay(true);
            } else if (cycling_) {
                if (!playNextChunk()) stopPlay(true);
            } else {
                stopPlay(true);
            }
            return 0;
        }
        case kCbFocus: {
            if (!playing_ || !first) return 0;
            const char* p = reinterpret_cast<const char*>(first) + 2;
            const std::string name(p, strnlen(p, kMacroNameMax));
            winList_.reset();
            const tagMCWin* w = winList_.scanName(name);
            if (w) {
                setActFocus(w->window);
                // What follows, this chunk's text and the next chunks, types there.
                target_ = w->window;
                setPlayTarget(w->window);
            } else {
                stopPlay(true);
            }
            return 0;
        }
        case kCbLoop:
            if (playing_ && first)
                playing_->loops.push_back({offsetOf(first), uint16_t(playing_->getSubIndex() - 1)});
            return 0;
        case kCbEndLoop: {
            if (!playing_ || playing_->loops.empty()) return 0;
            const MCBoucle frame = playing_->loops.back();
            if (frame.subIndex != uint16_t(playing_->getSubIndex() - 1)) {
                CBufferMacro buffer(playBlock_);
                playing_->setSubIndex(frame.subIndex);
                if (!playing_->readNetBloc(buffer, true)) {
                    stopPlay(true);
                    return 0;
                }
            }
            return uint32_t(frame.position + 2);  // after the loop entry
        }
        case kCbIf: {
            if (!playing_ || !first) return 0;
            const char* condition = reinterpret_cast<const char*>(first) + 2;
            MCOfferContext context = offerContext();
            const size_t at = offsetOf(first);
            const size_t after = at + 2 + strlen(condition) + 1;
            if (calculCondition(condition, false, context.condition) == 1) return uint32_t(after);
            return skipForward(after, true, false);
        }
        case kCbElse:
            if (!playing_ || !first) return 0;
            return skipForward(offsetOf(first) + 2, false, false);
        case kCbBreakLoop: {
            if (!playing_ || !first || playing_->loops.empty()) return 0;
            const uint32_t at = skipForward(offsetOf(first) + 2, false, true);
            if (playing_) playing_->loops.pop_back();
            return at;
        }
        case kEntryInverseFocus: {
            const uintptr_t below = lastFocus(activeWindow());
            if (below) setActFocus(below);
            return 0;
        }
        case kEntryApplication: {
            if (!first) return 0;
            const std::string title(reinterpret_cast<const char*>(first));
            winList_.reset();
            if (const tagMCWin* w = winList_.scanName(title))
                setActFocus(w->window);
            else
                stopPlay(true);
            return 0;
        }
        case kEntryQuit:
            stopPlay(true);
            return 0;
        case kEntryBalloons:
            if (first && OnBalloon) OnBalloon(reinterpret_cast<const char*>(first));
            return 0;
        default:
            return 0;
    }
}

}  // namespace qv
