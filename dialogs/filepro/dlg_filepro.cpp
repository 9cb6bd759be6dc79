/*
 * Runs the file-properties dialog for an existing database and the wizard that creates a new one.
 * TdlgFilePro::execute builds a fresh TfrmDlgFileProModel, whose execute sets up the three pages
 * and calls reset to read the starting values. The setters and clickBox then change that state,
 * and checkApply marks each page complete when it differs from what was read. doApply either
 * creates the database and writes its flags, or renames it through the owner's OnRenameFile before
 * writing changed flags.
 */
#include "dialogs/filepro/dlg_filepro.h"

#include <dirent.h>
#include <strings.h>

#include <cstring>
#include <filesystem>

#include "platform/log.h"
#include "settings/zt_reg_file.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztrefresh.h"

namespace qv {

namespace {

// Each access box's flag bit, indexed by FileProBox.
constexpr uint32_t kBoxFlag[kFileProBoxes] = {1, 2, 4, 8};
// Option bit of the automatic backup.
constexpr const char* kExtensions[] = {".ZT", ".ZT2", ".IX", ".IX2"};

// Case-insensitive: "Books.ZT" and "books.zt" both end in .zt; names shorter than three characters
// never do.
bool endsWithZt(const std::string& name) {
    return name.size() >= 3 && strcasecmp(name.c_str() + name.size() - 3, ".zt") == 0;
}

// Empty text counts as blank too.
bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

// Falls back to "." when the working directory cannot be read; the result always ends in '/'.
std::string currentFolder() {
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).string();
    if (error) folder = ".";
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

bool databaseNameFits(const std::string& name) {
    if (name.empty() || name == ".") return false;
    // The search for '.' starts at index 1, so ".books" fits while "my.books" does not.
    return name.find_first_of("/\\") == std::string::npos && name.find('.', 1) == std::string::npos;
}

bool databaseNameTaken(const std::string& folder, const std::string& name, const std::string& own) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    // A folder that cannot be opened counts as not taken.
    if (dir == nullptr) return false;
    bool taken = false;
    while (dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        // Each entry is compared case-insensitively with the name plus each of the four
        // extensions.
        for (const char* ext : kExtensions) {
            const std::string wanted = name + ext;
            if (strcasecmp(file.c_str(), wanted.c_str()) != 0) continue;
            // Example: renaming "Books" to "books", the entry "Books.ZT" matches the wanted
            // "books.ZT" but starts with own and a '.', so it counts as the database's own file
            // and is skipped.
            if (!own.empty() && file.compare(0, own.size(), own) == 0 && file.size() > own.size() &&
                file[own.size()] == '.')
                continue;
            taken = true;
        }
        if (taken) break;
    }
    closedir(dir);
    return taken;
}

// ---- the form ----

TfrmDlgFileProModel::TfrmDlgFileProModel(TdlgFilePro& owner, DialogService& dialogs,
                                         RegistryStore& store, const std::string& folder)
    : TDlgFormModel("TfrmDlgFilePro", "frmDlgFilePro.ztr", dialogs, folder),
      owner_(owner),
      store_(store) {
    // Without an owner handler, Apply counts as succeeded.
    OnApply = [this] { return owner_.OnApply ? owner_.OnApply() : true; };
    wizard().setHelpLines(layout().lines("WizardHelpTxt"));
}

TfrmDlgFileProModel::~TfrmDlgFileProModel() = default;

int TfrmDlgFileProModel::execute(ZTFile* file, DialogForms* forms) {
    newFile_ = file == nullptr;
    file_ = file;
    created_.clear();
    // Row 0 of kFileProHelp is for a new database, row 1 for an existing one.
    const int* help = kFileProHelp[newFile_ ? 0 : 1];
    wizard().setPages({{caption("tsName.Caption"), help[0]},
                       {caption("tsAccess.Caption"), help[1]},
                       {caption("tsOther.Caption"), help[2]}});
    wizard().initialize(newFile_);
    wizard().setApplyVisible(!newFile_);
    if (newFile_) wizard().setFinishedCaption(line(filepro_line::kCreate));
    reset();
    return showModal(forms);
}

std::string TfrmDlgFileProModel::result() const {
    if (modalResult() != kModalOk) return {};
    return newFile_ ? created_ : file_->getFullPath();
}

void TfrmDlgFileProModel::reset() {
    // While busy_ is set, clickBox ignores clicks and setEdName and setAutoBackup skip checkApply;
    // it is cleared before the single checkApply at the end.
    busy_ = true;
    if (newFile_) {
        caption_ = line(filepro_line::kCaptionNew);
        // 15 sets all four box bits, 1|2|4|8.
        accessesRead_ = 15;
        autoBackupRead_ = true;
        folder_ = currentFolder();
        name_ = line(filepro_line::kNewFileName);
        readOnly_ = false;
        wizard().setPageStatus(true, 0);
        wizard().setPageStatus(true, 1);
    } else {
        caption_ = line(filepro_line::kCaptionExisting);
        load();
        const std::string path = file_->getFullPath();
        const size_t slash = path.rfind('/');
        // Example: "/data/Books" gives folder "/data/" and name "Books"; a path without '/' gives
        // an empty folder and the whole path as name.
        folder_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        name_ = slash == std::string::npos ? path : path.substr(slash + 1);
        // Read-only because the disk refuses writing, not on request.
        const uint32_t mode = file_->getOpenMode();
        readOnly_ = (mode & kOpenReadOnly) != 0 && (mode & kOpenReadOnlyAsked) == 0;
    }
    fullNameRead_ = folder_ + name_;
    edName_ = name_;
    refreshDirectory();
    // The order matters: enableAccess reads accessesFirst_, setAccess reads enabled_, and the
    // boxes just set become both the saved state and the baseline that accessesChanged compares
    // with.
    accessesFirst_ = accessesRead_;
    autoBackup_ = autoBackupRead_;
    enableAccess();
    setAccess(accessesRead_);
    saveBoxes();
    boxesRead_ = boxes_;
    busy_ = false;
    checkApply();
}

void TfrmDlgFileProModel::load() {
    TZTRegFile reg(store_);
    reg.getFromRegistry(file_->getFullPath());
    accessesRead_ = reg.getFlags();
    autoBackupRead_ = (reg.getFileFlags() & option_bit::kAutoBackup) != 0;
}

std::string TfrmDlgFileProModel::typedName() const {
    // Example: "Books.ZT" gives "Books"; "Books" stays as typed.
    return endsWithZt(edName_) ? edName_.substr(0, edName_.size() - 3) : edName_;
}

void TfrmDlgFileProModel::refreshDirectory() {
    // labels_[i] pairs with kExtensions[i], so the order is .ZT, .ZT2, .IX, .IX2.
    for (size_t i = 0; i < labels_.size(); ++i) labels_[i] = folder_ + typedName() + kExtensions[i];
}

void TfrmDlgFileProModel::enableAccess() {
    // The records box is enabled by allowed_ bit 1; each other box needs its own allowed_ bit, an
    // enabled records box and records on in accessesFirst_. Example: read flags 14 leave fields,
    // sets and macros disabled until the records box is ticked.
    enabled_[cbRecords] = (allowed_ & 1) != 0;
    for (int b = cbFields; b <= cbMacros; ++b)
        enabled_[size_t(b)] =
            (allowed_ & kBoxFlag[b]) != 0 && enabled_[cbRecords] && (accessesFirst_ & 1) != 0;
}

void TfrmDlgFileProModel::setAccess(uint32_t flags) {
    // A disabled box is never checked, whatever its bit in flags.
    for (int b = 0; b < kFileProBoxes; ++b)
        boxes_[size_t(b)] = (flags & kBoxFlag[b]) != 0 && enabled_[size_t(b)];
}

void TfrmDlgFileProModel::saveBoxes() {
    for (int b = cbFields; b <= cbMacros; ++b) saved_[size_t(b)] = boxes_[size_t(b)];
}

void TfrmDlgFileProModel::restoreBoxes() {
    for (int b = cbFields; b <= cbMacros; ++b) boxes_[size_t(b)] = saved_[size_t(b)];
}

void TfrmDlgFileProModel::enableBoxes(bool enable) {
    for (int b = cbFields; b <= cbMacros; ++b) {
        enabled_[size_t(b)] = enable;
        // Disabling also unchecks, so setFlagsToRegistry leaves those bits out.
        if (!enable) boxes_[size_t(b)] = false;
    }
}

void TfrmDlgFileProModel::setEdName(std::string text) {
    edName_ = std::move(text);
    // During reset the text is only stored.
    if (busy_) return;
    if (newFile_) refreshDirectory();
    checkApply();
}

void TfrmDlgFileProModel::clickBox(FileProBox b, bool checked) {
    // Clicks while busy or on a disabled box change nothing.
    if (busy_ || !enabled_[b]) return;
    boxes_[b] = checked;
    if (b == cbRecords) {
        if (checked) {
            // Setting records in accessesFirst_ lets enableAccess enable the three dependent
            // boxes, and then the states they had before records was cleared come back.
            accessesFirst_ |= 1;
            enableAccess();
            restoreBoxes();
        } else {
            // Their states are saved before clearing, so ticking records again restores them.
            saveBoxes();
            enableBoxes(false);
        }
    }
    checkApply();
}

void TfrmDlgFileProModel::setAutoBackup(bool on) {
    autoBackup_ = on;
    if (!busy_) checkApply();
}

bool TfrmDlgFileProModel::nameChanged() const {
    // A new database always counts as changed on every page.
    return newFile_ || folder_ + edName_ != fullNameRead_;
}

bool TfrmDlgFileProModel::accessesChanged() const {
    return newFile_ || boxes_ != boxesRead_;
}

bool TfrmDlgFileProModel::otherChanged() const {
    return newFile_ || autoBackup_ != autoBackupRead_;
}

void TfrmDlgFileProModel::checkApply() {
    // The name page is complete only with a non-blank name that differs from what was read.
    wizard().setPageStatus(!isBlank(edName_) && nameChanged(), 0);
    wizard().setPageStatus(accessesChanged(), 1);
    wizard().setPageStatus(otherChanged(), 2);
    notify();
}

void TfrmDlgFileProModel::btnChangeDirClick() {
    if (!changeDirEnabled()) return;
    FileChooser chooser;
    chooser.title = caption("dlgOpen.Title");
    chooser.filter = caption("dlgOpen.Filter");
    chooser.path = folder_ + typedName();
    chooser.defaultExtension = "zt";
    const std::optional<std::string> chosen = dialogs().saveFile(chooser);
    if (!chosen) return;
    const std::filesystem::path path(*chosen);
    std::error_code error;
    // The chooser's folder must exist.
    if (!std::filesystem::is_directory(path.parent_path(), error)) return;
    folder_ = path.parent_path().string();
    // The folder keeps the trailing '/' that fullNameRead_ and the labels rely on.
    if (folder_.empty() || folder_.back() != '/') folder_ += '/';
    std::string name = path.filename().string();
    // The extension is dropped: "Books.zt" gives "Books"; a name whose only dot is its first
    // character is kept whole.
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    name_ = name;
    edName_ = name;
    refreshDirectory();
    checkApply();
}

uint32_t TfrmDlgFileProModel::setFlagsToRegistry(ZTFile* file, bool* stored) {
    uint32_t accesses = 0;
    // Example: records, fields and sets checked give 1|2|4 = 7.
    for (int b = 0; b < kFileProBoxes; ++b)
        if (boxes_[size_t(b)]) accesses |= kBoxFlag[b];
    // The open routine's marks (bits 2 and 4) stay as they are.
    const uint32_t options = (file->getOptions() & ~option_bit::kAutoBackup) |
                             (autoBackup_ ? option_bit::kAutoBackup : 0);
    (void)file->setAccess(accesses);
    file->setOptions(options);
    TZTRegFile reg(store_);
    const bool ok = reg.fileToRegistry(file);
    // A record that cannot be written is logged and reported through stored; the database object
    // keeps the new flags either way.
    if (!ok)
        logWarning(std::string("the access flags of \"") + file->getFullPath() +
                   "\" are not kept in the settings");
    if (stored) *stored = ok;
    return accesses;
}

bool TfrmDlgFileProModel::nameFits(const std::string& name) {
    // A folder separator gets its own message, before the general name check.
    if (name.find_first_of("/\\") != std::string::npos) {
        (void)showWarning(filepro_line::kError, filepro_line::kOnlyName, kBoxIconError);
        wizard().setPageStatus(false, 0);
        return false;
    }
    if (!databaseNameFits(name)) {
        (void)showWarning(filepro_line::kError, filepro_line::kBadName, kBoxIconError);
        wizard().setPageStatus(false, 0);
        return false;
    }
    return true;
}

bool TfrmDlgFileProModel::createDatabase() {
    const std::string name = typedName();
    if (!nameFits(name)) return false;
    // No own name is passed here, so a file of that name in any letter case blocks creation.
    if (databaseNameTaken(folder_, name)) {
        (void)showWarning(filepro_line::kWarning, filepro_line::kExists, kBoxIconWarning);
        wizard().setPageStatus(false, 0);
        return false;
    }
    ZTFile file((folder_ + name).c_str());
    // An invalid path, files that already exist or a failing create all end in the creation error.
    if (!file.isValid() || file.exists() || !file.create(3, 30, 30)) {
        (void)showWarning(filepro_line::kError, filepro_line::kCreateError, kBoxIconError);
        wizard().setPageStatus(false, 0);
        return false;
    }
    if (!wizard().getAllCompleted()) return false;
    bool stored = false;
    (void)setFlagsToRegistry(&file, &stored);
    if (!stored) {
        // Files without their record would open with other rights than asked: they go.
        const std::string path = file.getFullPath();
        file.close();
        (void)ZTFile::remove(path.c_str());
        (void)showWarning(filepro_line::kError, filepro_line::kCreateError, kBoxIconError);
        wizard().setPageStatus(false, 0);
        return false;
    }
    // result() returns this path after OK or Finished.
    created_ = file.getFullPath();
    return true;
}

bool TfrmDlgFileProModel::doApply(ZTRefreshInfo* notice) {
    if (newFile_) return createDatabase() && wizard().getAllCompleted();
    const std::string name = typedName();
    // A separator is refused with its message before anything changes.
    if (name.find_first_of("/\\") != std::string::npos) return nameFits(name);
    const bool renamed = folder_ + name != fullNameRead_;
    const bool flags = accessesChanged() || otherChanged();
    // Nothing changed: Apply succeeds without touching the database.
    if (!renamed && !flags) return true;
    // The rename first: refused, it leaves everything as it was.
    if (renamed) {
        if (!nameFits(name)) return false;
        // own is the name read at reset, since fullNameRead_ is folder_ plus that name.
        const std::string own = fullNameRead_.substr(folder_.size());
        if (databaseNameTaken(folder_, name, own)) {
            (void)showWarning(filepro_line::kWarning, filepro_line::kExists, kBoxIconWarning);
            wizard().setPageStatus(false, 0);
            return false;
        }
        // A refused rename stops here, before any flag is written.
        if (owner_.OnRenameFile && !owner_.OnRenameFile(file_, name, notice)) {
            wizard().setPageStatus(false, 0);
            return false;
        }
    }
    // Without flag changes, the database's current flags are sent in the notice.
    uint32_t accesses = file_->getAccess();
    if (flags) accesses = setFlagsToRegistry(file_);
    // A database open read-only keeps the flags it has.
    if (!file_->isReadOnly()) accesses = file_->setAccess(accesses);
    // The notice carries the flags as its sub ID under kAccessChangedRecord.
    if (notice) notice->add(file_, kAccessChangedRecord, accesses, 0);
    return wizard().getAllCompleted();
}

// ---- the component ----

TdlgFilePro::TdlgFilePro(DialogService& dialogs, RegistryStore& store, const std::string& folder)
    : TDlgComponent(dialogs, folder), store_(store) {}

TdlgFilePro::~TdlgFilePro() = default;

std::string TdlgFilePro::execute(ZTFile* file) {
    // A fresh model per call, released once its result is read, so no state carries over between
    // dialogs.
    form_ = std::make_unique<TfrmDlgFileProModel>(*this, dialogs_, store_, folder_);
    (void)form_->execute(file, forms_);
    std::string path = form_->result();
    form_.reset();
    return path;
}

}  // namespace qv
