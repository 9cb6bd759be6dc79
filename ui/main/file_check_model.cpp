/*
 * Checks and opens every database the window touches. checkFile takes the cache entry or opens
 * one, passes the lock test, and brings the database to the mode its record's access allows. It
 * then detects a missing index, an old dictionary or a not-closed mark, and offers maintenance.
 * The single TZTRegFile is reloaded for a path before its flags are read or written. A first open
 * without a problem starts a broken-file timer whose tick deletes the timer, and the timer's
 * destructor clears the path's broken bit.
 */
#include "ui/main/file_check_model.h"

#include <algorithm>
#include <cctype>

#include "platform/message_format.h"
#include "ui/main/main_window_model.h"

namespace qv {

TZTBrokenTimer::TZTBrokenTimer(TimerService& timers, std::string path, TZTRegFile* regFile,
                               std::function<void()> onTick)
    : path_(std::move(path)),
      regFile_(regFile),
      timer_(timers, timer_ms::kBrokenFileMark, std::move(onTick)) {
    // Started at once; the checker's onTick deletes this timer, and its destructor then clears the
    // mark.
    timer_.start();
}

TZTBrokenTimer::~TZTBrokenTimer() {
    // The database stayed open long enough, or is closed in order: its marks go.
    regFile_->getFromRegistry(path_);
    (void)regFile_->fileFlagsToRegistry(path_, regFile_->getFileFlags() & ~option_bit::kBroken);
}

ZTFileChecker::ZTFileChecker(ZTFileCache& cache, RegistryStore& store, DialogService& dialogs,
                             TimerService& timers, std::function<std::string(size_t)> line)
    : cache_(cache),
      dialogs_(dialogs),
      timerService_(timers),
      line_(std::move(line)),
      regFile_(store) {}

ZTFileChecker::~ZTFileChecker() {
    timers_.clear();
}

std::string ZTFileChecker::formatLine(size_t index, const std::string& argument) const {
    return formatMessage(expandLineEscapes(line_(index)), {argument});
}

void ZTFileChecker::box(const std::string& text, unsigned flags) {
    (void)dialogs_.messageBox(text, line_(main_line::kWarning), flags);
}

void ZTFileChecker::updateAccess(ZTFile* file) {
    if (file == nullptr || !file->isValid()) return;
    regFile_.getFromRegistry(file->getFullPath());
    // A read-only file gets access 0 whatever the record says; otherwise it gets the record's
    // flags, just loaded for the file's full path.
    file->setAccess(file->isReadOnly() ? 0 : regFile_.getFlags());
}

ZTFile* ZTFileChecker::checkFile(const std::string& name, uint32_t mode,
                                 const CheckFileOptions& options) {
    const bool noLockCheck = options.noLockCheck, noQuestion = options.noQuestion,
               noBusyMessage = options.noBusyMessage;
    bool quiet = options.quiet;  // the not-closed question, once asked, keeps later boxes back
    using M = OpenModeBits;
    // 1. Registered in that mode (or any): as it is.
    ZTFile* file = cache_.find(name.c_str());
    // kKeepMode takes any registered entry as it is; an entry registered in another request mode
    // falls through and is brought to the asked mode below.
    if (file && (mode == kKeepMode || M::request(mode) == M::request(file->getOpenMode())))
        return file;
    // Any mode of a database not yet registered: tables and indexes.
    if (mode == kKeepMode) mode = kOpenTables | kOpenUsable;

    // 2. Another program holding it keeps it closed here.
    if (!noLockCheck && M::asksTables(mode) &&
        (file == nullptr || !M::asksTables(file->getOpenMode()))) {
        // Registered closed for the test; a database registered before (refused while another
        // program held it) opens here as a new one does, whatever its marks.
        if (file == nullptr) file = cache_.open(name.c_str(), 0);
        // A database held elsewhere is returned registered but not opened in the asked mode, with
        // the denied mark; the caller sees this through its mode, not through null.
        if (file && file->isInUse()) {
            if (!noBusyMessage) box(line_(main_line::kInUse), kBoxOk | kBoxIconWarning);
            if (setAccessDenied) setAccessDenied(name, true);
            return file;
        }
        // The lock test passed: the entry, registered closed or in a mode without tables, is now
        // opened as asked.
        if (file) (void)file->open(mode, false);
    } else if (file == nullptr) {
        file = cache_.open(name.c_str(), mode);
    }
    if (file == nullptr) {
        // The name names no database at all.
        if (!quiet) box(formatLine(main_line::kUnableToOpen, name), kBoxOk | kBoxIconWarning);
        if (setBroken) setBroken(name, true);
        return nullptr;
    }
    const std::string path = file->getFullPath();

    // 3. The first open in this run takes the record's flags.
    bool firstOpen = false;
    // An entry without options has not been opened for tables in this run, so it takes its options
    // from the record.
    if (M::asksTables(mode) && !file->hasOptions()) {
        firstOpen = true;
        updateAccess(file);
        const uint32_t fromRecord = regFile_.getFileFlags();
        if (!(file->hasOptions() && (file->getOptions() & option_bit::kBroken)))
            file->setOptions(fromRecord);
    }
    const uint32_t flags = file->getOptions();
    // Reloaded for the path so access reflects this database's record even when updateAccess
    // returned early on an invalid file.
    regFile_.getFromRegistry(path);
    const uint32_t access = regFile_.getFlags();

    // 4. The mode its access allows.
    if (!(flags & option_bit::kBroken)) {
        const uint32_t now = file->getOpenMode();
        const bool readable = (access & access_bit::kRecords) != 0;
        // Without the record bit a writable open is reopened read-only; with it, a read-only open
        // is reopened writable. Other differences reopen only under the last branch's test.
        if (!readable && !(now & kOpenReadOnly))
            (void)file->open(M::request(mode | kOpenReadOnly), false);
        else if (readable && (now & kOpenReadOnly))
            (void)file->open(M::request(mode & ~kOpenReadOnly), false);
        else if (M::request(now) != M::request(mode) &&
                 (readable || !(M::request(now) & (mode | kOpenReadOnly))))
            (void)file->open(M::request(mode), false);
        updateAccess(file);
    }

    // 5. What is wrong with it.
    bool problem = false, notClosed = false, indexMissing = false, oldVersion = false;
    const uint32_t opened = file->getOpenMode();
    // Mode 0 (registered closed) or a database held elsewhere skips the diagnosis and the
    // maintenance offer.
    if (mode != 0 && !M::heldElsewhere(opened)) {
        notClosed = file->hasOptions() && (file->getOptions() & option_bit::kBroken);
        indexMissing = M::indexMissing(opened);
        oldVersion = file->isOpen() && file->getDictionaryVersion() < kCurrentDictionaryVersion;
        problem = notClosed || indexMissing || oldVersion;
        // A problem cancels the broken-file timer of step 9.
        if (problem) firstOpen = false;

        // 6. Offer maintenance.
        if (problem && !quiet) {
            size_t text = main_line::kMakeIndex;
            if (oldVersion) {
                // The old-dictionary database is closed and marked broken before the offer.
                file->close();
                if (setBroken) setBroken(name, true);
                text = main_line::kOldVersion;
            } else if (notClosed) {
                // The not-closed mark leaves both the options and the record before asking, and
                // quiet then keeps step 8 from adding a second box.
                file->clearOptions();
                (void)regFile_.fileFlagsToRegistry(path, flags & ~option_bit::kBroken);
                quiet = true;
                text = main_line::kNotClosed;
            }
            const std::string message = formatLine(text, databaseFileName(file));
            const uint32_t former = M::request(file->getOpenMode());
            bool changed = false;
            if (access & access_bit::kSets) {
                changed = true;
                // The result's exclusive bit decides whether maintenance can be offered; without
                // it no question is asked.
                const bool exclusive = (file->open(7, false) & kOpenExclusive) != 0;
                if (exclusive &&
                    (noQuestion ||
                     dialogs_.messageBox(message, line_(main_line::kWarning),
                                         kBoxOkCancel | kBoxIconQuestion) == kBoxResultOk)) {
                    // Closed before maintenance is posted; this return skips steps 7 to 9.
                    file->close();
                    if (postMaintenance) postMaintenance(path, notClosed || oldVersion);
                    return file;
                }
            }
            if (changed && M::request(file->getOpenMode()) != former) {
                (void)file->open(former, false);
                updateAccess(file);
            }
        }
        // 7. Without maintenance rights the marks simply go.
        if (!(access & access_bit::kSets)) {
            (void)regFile_.fileFlagsToRegistry(path, flags & ~option_bit::kBroken);
            // Without maintenance rights the broken bit leaves both the record and the file's
            // options, so the next check does not report not-closed again.
            file->setOptions(flags & ~option_bit::kBroken);
        }
    }

    // 8. It does not open.
    if ((problem && !quiet) || (!problem && !file->isOpen())) {
        // Reached when an offered problem was not resolved, or when there was no problem but the
        // database is not open. A not-closed database already asked has quiet set and gets no box
        // here.
        box(formatLine(main_line::kUnableToOpen, name), kBoxOk | kBoxIconWarning);
        if (setBroken) setBroken(name, true);
        if (updateGrey) updateGrey();
    }
    // 9. A database that did not open leaves no mark behind.
    if (firstOpen && file->isOpen()) startBrokenTimer(file);
    return file;
}

bool ZTFileChecker::hasTimer(const std::string& path) const {
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const auto& t) { return t->path() == path; });
}

void ZTFileChecker::startBrokenTimer(ZTFile* file) {
    const std::string path = file->getFullPath();
    // An existing timer for the path is kept as it is; otherwise the record gets the file's
    // options plus kNotConfirmed.
    if (hasTimer(path)) return;
    (void)regFile_.fileFlagsToRegistry(path, file->getOptions() | option_bit::kNotConfirmed);
    // The tick deletes every timer of the path, destroying this one from inside its own callback.
    timers_.push_back(std::make_unique<TZTBrokenTimer>(timerService_, path, &regFile_,
                                                       [this, path] { deleteTimers(path); }));
}

void ZTFileChecker::deleteTimers(const std::string& path) {
    // Taken out first: a timer's deletion writes the store, and may run inside its own tick.
    std::vector<std::unique_ptr<TZTBrokenTimer>> gone;
    // Matching timers move into gone; their destructors run when gone leaves scope at return,
    // after timers_ is already consistent.
    for (auto it = timers_.begin(); it != timers_.end();)
        if ((*it)->path() == path) {
            gone.push_back(std::move(*it));
            it = timers_.erase(it);
        } else {
            ++it;
        }
}

void ZTFileChecker::maintenanceRequest(const std::string& path, bool repair) {
    // The database may have left the registry since the request was posted.
    ZTFile* file = cache_.find(path.c_str());
    if (file == nullptr) return;
    // The former mode and access are saved because the test open below may change both.
    const uint32_t former = OpenModeBits::request(file->getOpenMode());
    const uint32_t access = file->getAccess();
    (void)file->open(kOpenTables | kOpenUsable, false);
    // A read-only file, or one that fails to open for tables, counts as read-only; the former mode
    // and access are restored either way.
    const bool readOnly = file->isReadOnly() || !file->isOpen();
    (void)file->open(former, false);
    file->setAccess(access);
    if (readOnly) {
        box(formatLine(main_line::kReadOnlyMaint, file->tablePath("ZT")), kBoxOk | kBoxIconWarning);
        return;
    }
    if (startMaintenance) startMaintenance(file->getFullPath(), repair);
}

std::vector<ZTFile*> ZTFileChecker::noticeDamage() {
    std::vector<ZTFile*> found;
    for (uint32_t i = 0; i < cache_.getCount(); ++i) {
        ZTFile* file = cache_.getFile(i);
        if (file != nullptr && file->takeDamagedDuringWork()) found.push_back(file);
    }
    // Marked first, asked after: a box lets the window run, which may find more.
    for (ZTFile* file : found) {
        if (setBroken) setBroken(file->getFullPath(), true);
    }
    if (!found.empty() && updateGrey) updateGrey();
    for (ZTFile* file : found) {
        // A read-only database is marked broken but not offered maintenance.
        if (file->isReadOnly()) continue;
        const std::string text = formatMessage(
            "The database \"%s\" is damaged.\nDo you want to run maintenance? It may require "
            "several minutes.",
            {databaseFileName(file)});
        // An accepted offer posts a repair request; without a postMaintenance handler, acceptance
        // does nothing.
        if (dialogs_.messageBox(text, line_(main_line::kWarning),
                                kBoxOkCancel | kBoxIconQuestion) == kBoxResultOk &&
            postMaintenance)
            postMaintenance(file->getFullPath(), true);
    }
    return found;
}

std::string extensionOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // A name with at most one character after the last slash has no extension: "dir/x" gives
    // empty.
    if (start + 1 >= name.size()) return {};
    // The search starts after the first character, so a leading dot is not the separator:
    // "dir/a.b" gives "b".
    const size_t dot = name.find('.', start + 1);
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

OpenKind openKindOf(const std::string& name) {
    std::string ext = extensionOf(name);
    // Lowered through unsigned char, as std::tolower requires for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // Only the whole extension is compared: "x.old.zt" yields "old.zt" and is unknown.
    if (ext == "zt" || ext == "zt2" || ext == "ix" || ext == "ix2") return OpenKind::database;
    if (ext == "txt" || ext == "asc" || ext == "csv" || ext == "dbf") return OpenKind::import;
    if (ext == "ztz") return OpenKind::restore;
    return OpenKind::unknown;
}

}  // namespace qv
