#include "dialogs/maint/dlg_maint.h"

#include "settings/zt_prefs.h"

namespace qv {

namespace {

// The open-mode bits of the worker's copy.
constexpr uint32_t kOpened = kOpenTables | kOpenExclusive;

// What a database is called on the form and in messages: its row table's path.
std::string shownPath(const std::string& path) {
    return ZTFile::findTablePath(path, "ZT");
}

std::string lastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- the job ----

TMaintBatch::TMaintBatch(const TZTBatchOwner& owner, std::string path, uint32_t fileID,
                         std::unique_ptr<ZTMaintenance> worker)
    : TZTBatch(owner, true, true, 500),
      path_(std::move(path)),
      fileID_(fileID),
      pending_(std::move(worker)),
      worker_(pending_.get()) {}

TMaintBatch::~TMaintBatch() {
    // The worker may be inside threadFinished.
    stopWorkers();
}

bool TMaintBatch::startWorker() {
    return start(std::move(pending_), false, false);
}

void TMaintBatch::threadFinished() {
    // The copy lets go of the database before the window opens it again.
    if (ZTFile* copy = worker_ ? worker_->getThreadFile() : nullptr) copy->close();
    sendReleaseFile(path_, true);
    ZTRefreshInfo notice;
    notice.addByID(fileID_, 0, 0, ZTRefreshItem::kChanged);
    sendRefreshInfo(notice);
}

// ---- the form ----

TfrmDlgMaintModel::TfrmDlgMaintModel(TdlgMaint& owner, DialogService& dialogs,
                                     const std::string& folder)
    : TDlgFormModel("TfrmDlgMaint", "frmDlgMaint.ztr", dialogs, folder), owner_(owner) {
    OnApply = [this] { return owner_.OnApply ? owner_.OnApply() : true; };
    wizard().setPages({{caption("tsOptions.Caption"), 0}});
    wizard().setHelpLines(layout().lines("WizardHelpTxt"));
}

int TfrmDlgMaintModel::execute(bool wizardMode, DialogForms* forms) {
    wizardMode_ = wizardMode;
    reset();
    return showModal(forms);
}

void TfrmDlgMaintModel::reset() {
    wizard().initialize(wizardMode_);
    wizard().setPageStatus(true, 0);
    std::vector<std::string> names;
    if (owner_.OnRequestFile) owner_.OnRequestFile(&names, false);
    fileNames_ = names.empty() ? std::string() : names.front();
    currentFileEnabled_ = !fileNames_.empty();
    allFiles_ = fileNames_.empty();
    currentFileCaption_ = currentFileEnabled_ ? messageText(line(maint_line::kApplyToFile),
                                                            {lastComponent(shownPath(fileNames_))})
                                              : caption("rbCurrentFile.Caption");
    notify();
}

void TfrmDlgMaintModel::setAllFiles(bool all) {
    allFiles_ = all || !currentFileEnabled_;
    notify();
}

bool TfrmDlgMaintModel::doApply() {
    std::vector<std::string> paths;
    if (allFiles_) {
        if (owner_.OnRequestFile) owner_.OnRequestFile(&paths, true);
    } else if (!fileNames_.empty()) {
        paths.push_back(fileNames_);
    }
    for (const std::string& path : paths) (void)maintenance(path, compress, verify);
    return wizard().getAllCompleted();
}

bool TfrmDlgMaintModel::maintenance(const std::string& path, bool compress, bool verify) {
    // 1. The open database of the path.
    ZTFile* file = owner_.OnRequestFilePtr ? owner_.OnRequestFilePtr(path) : nullptr;
    if (file == nullptr) return false;
    // 2. The worker on its own copy, its job, and the database closed in every view (the
    // window's object may go with them: only the path and the ID are used from here on).
    auto* job =
        new TMaintBatch(owner_.batchOwner(), path, file->getFileID(),
                        std::make_unique<ZTMaintenance>(file, true, compress, verify, compress, 1));
    file = nullptr;
    (void)job->sendCloseFile(path, true);

    // 3. The copy to itself. A window's object that could not be copied (it is open in a mode
    // that cannot be had again, or the database is held exclusive elsewhere) gives way to a
    // closed one of the path: the open below says what stands in the way.
    ZTMaintenance* worker = job->worker();
    if (worker->getThreadFile() == nullptr) {
        ZTFile closed(path.c_str());
        worker->setFile(&closed, true);
    }
    ZTFile* copy = worker->getThreadFile();
    const uint32_t wanted = kOpened | (compress || verify ? kOpenUsable : 0);
    uint32_t mode = copy ? copy->open(wanted, false) : 0;
    // Damage an exclusive open refuses, put right as the engine's checks do: tables a shared
    // open reads get their lengths and tags checked, headers that cannot be read at all are
    // repaired by an exclusive open with verify. Not while another opener holds the database.
    auto refused = [&] { return copy && !(mode & (kOpenTables | kOpenInUse)); };
    if (refused() && (copy->open(kOpenTables | kOpenUsable, false) & kOpenUsable)) {
        (void)copy->verifyTables();
        mode = copy->open(wanted, false);
    }
    if (refused()) mode = copy->open(wanted, true);
    const bool opened = (mode & kOpened) == kOpened && (!compress || (mode & kOpenUsable)) &&
                        !(mode & kOpenReadOnly);

    // 4. The job.
    if (opened) {
        job->simulProgress(3000);
        if (!job->startWorker()) return false;  // it ended at once, and released the database
        job->sendMessageString(
            line(compress || verify ? maint_line::kMaintaining : maint_line::kIndexing));
        return true;
    }

    // 5. Not opened: why, then the database back in the views, then the job goes.
    if (copy) copy->close();
    if (mode & kOpenInUse)
        (void)showWarning(maint_line::kError, maint_line::kInUse, kBoxIconError, {shownPath(path)});
    else
        (void)dialogs().messageBox(messageText(owner_.unableToOpenLine(), {shownPath(path)}),
                                   expandLineEscapes(line(maint_line::kError)), kBoxIconError);
    job->sendReleaseFile(path, true);
    delete job;
    return false;
}

// ---- the component ----

TdlgMaint::TdlgMaint(const TZTBatchOwner& owner, DialogService& dialogs, const std::string& folder)
    : owner_(owner),
      dialogs_(dialogs),
      folder_(folder),
      unableToOpen_(loadLayout(folder.empty() ? getProgPath() : folder, "MainForm.ztr")
                        .line("memoFrame", 3)) {}

TdlgMaint::~TdlgMaint() = default;

int TdlgMaint::execute(bool wizardMode) {
    form_ = std::make_unique<TfrmDlgMaintModel>(*this, dialogs_, folder_);
    const int result = form_->execute(wizardMode, forms_);
    form_.reset();
    return result;
}

bool TdlgMaint::doApply() {
    return form_ ? form_->doApply() : false;
}

bool TdlgMaint::maintenance(const std::string& path, bool compress, bool verify) {
    // Its own form, without showing it: a maintenance may be asked for while the dialog shows.
    TfrmDlgMaintModel form(*this, dialogs_, folder_);
    return form.maintenance(path, compress, verify);
}

}  // namespace qv
