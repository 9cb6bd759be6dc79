// The main window's part of the batch jobs: their messages (the status entries, the hooks run on
// this thread, the refresh notices, closing and releasing a database for a job, the go-ahead of
// a start), the status bar's count panel, and the access re-check that follows a broadcast.
#include "ui/list/zt_list_view_model.h"
#include "ui/main/main_form.h"

namespace qv {

namespace {

// The mode bits a re-check leaves out: read-only, as found and as asked.
constexpr uint32_t kRecheckDropped = 0x208;
// The file ID of a notice item about every database.
constexpr uint32_t kEveryDatabase = 0xFFFFFFFFu;

}  // namespace

TZTBatchOwner TMainForm::batchOwner() {
    return TZTBatchOwner{
        context_.pump,  handle(),
        jobs_,          context_.timers,
        context_.clock, [this](const std::string& path) { return checkFile(path, kKeepMode); }};
}

void TMainForm::buildJobs() {
    statusBar_->OnCount = [this] { (void)execute(MenuItem::MNCountRecords); };
    for (int pair : {0, 1})
        if (TZTListView* list = listView(pair)) {
            connectListEvents(pair, &list->model());
            listModelViews_[size_t(pair)] = list;
            listModelOfView_[size_t(pair)] = true;
        }
    model_.onAccessChanged = [this](uint32_t fileID) { accessChanged(fileID); };
}

bool TMainForm::jobMessage(Message& message) {
    if (message.id < kMsgJobAdd ||
        (message.id > kMsgJobThreadStart && message.id != kMsgJobConfirmStart))
        return false;
    // The hooks, the end of a pass and the deletion go to the job itself.
    if (jobs_.deliver(message)) return true;
    const JobId job = JobDirectory::jobOf(message);
    ZTStatusBarModel& bar = statusBar_->model();
    switch (message.id) {
        case kMsgJobAdd:
            // A job that is gone already would keep its entry for ever.
            if (jobs_.find(job)) statusBar_->add(job, int(message.wParam), 2);
            return true;
        case kMsgJobPercent:
            bar.setPercent(job, int(message.wParam));
            return true;
        case kMsgJobNextPass:
            if (bar.find(job)) {
                bar.setPass(job, bar.getPass(job) + 1);
                bar.setMessageID(job, bar.getMessageID(job) + 1);
            }
            return true;
        case kMsgJobFinished:
            statusBar_->remove(job, int(message.wParam));
            return true;
        case kMsgJobText:
            if (auto* text = message.payload.get<std::string>()) bar.setMessage(job, *text);
            return true;
        case kMsgJobRefresh:
            // A notice of a job that ended since still tells what it changed.
            if (auto* notice = message.payload.get<ZTRefreshInfo>()) model_.broadcast(*notice);
            return true;
        case kMsgJobCloseFile:
            if (auto* request = message.payload.get<JobFileRequest>(); request && jobs_.find(job))
                closeFileForJob(job, *request);
            return true;
        case kMsgJobReleaseFile:
            // Also for a job that ended since: its database comes back all the same. A release
            // that no close for a job went before does nothing.
            if (auto* request = message.payload.get<JobFileRequest>();
                request && controller_.jobCloseNesting() > 0)
                releaseFileForJob(job, *request);
            return true;
        case kMsgJobConfirmStart:
            if (auto* path = message.payload.get<std::string>(); path && jobs_.find(job))
                jobAsksToStart(job, *path);
            return true;
        default:
            return true;
    }
}

void TMainForm::closeFileForJob(JobId job, const JobFileRequest& request) {
    controller_.closeFileForJob(request.path);
    statusBar_->model().setFileName(job, request.path);
}

void TMainForm::releaseFileForJob(JobId job, const JobFileRequest& request) {
    controller_.releaseFileForJob(request.path);
    statusBar_->model().setFileName(job, request.path);
}

void TMainForm::jobAsksToStart(JobId job, const std::string& path) {
    // A feature may hold the job (a database due for its automatic backup gets it first, and the
    // job waits until the backup's entry goes), else it goes ahead at once.
    ZTFile* file = path.empty() ? nullptr : checkFile(path, kKeepMode);
    for (const auto& hold : jobStart_)
        if (hold(job, file)) return;
    confirmJobStart(job);
}

void TMainForm::confirmJobStart(JobId job) {
    if (JobEndpoint* endpoint = jobs_.find(job)) endpoint->confirmStart();
}

void TMainForm::onJobEnded(std::function<void(JobId)> ended) {
    jobEnded_.push_back(std::move(ended));
}

void TMainForm::onJobStart(std::function<bool(JobId, ZTFile*)> hold) {
    jobStart_.push_back(std::move(hold));
}

void TMainForm::accessChanged(uint32_t fileID) {
    std::vector<ZTFile*> files;
    if (fileID == kEveryDatabase) {
        for (uint32_t i = 0; i < fileCache().getCount(); ++i)
            files.push_back(fileCache().getFile(i));
    } else if (ZTFile* file = fileCache().findByFileID(fileID)) {
        files.push_back(file);
    }
    // By path: a check may close and reopen a database.
    std::vector<std::string> paths;
    for (ZTFile* file : files) paths.emplace_back(file->getFullPath());
    for (size_t i = 0; i < paths.size(); ++i) {
        ZTFile* file = fileCache().find(paths[i].c_str());
        const uint32_t mode = file ? file->getOpenMode() : kKeepMode;
        (void)checkFile(paths[i], mode & ~kRecheckDropped);
        if (tree_) tree_->model().updateAccessFlags(paths[i].c_str());
    }
    updateMenus();
}

TZTListViewModel* TMainForm::listModel(int pair) const {
    const size_t i = pair == 1 ? 1 : 0;
    return listModelOfView_[i] && listModelViews_[i].isNull() ? nullptr : listModels_[i];
}

void TMainForm::connectListEvents(int pair, TZTListViewModel* list) {
    const size_t i = pair == 1 ? 1 : 0;
    TZTListViewModel* former = listModel(pair);
    listModelOfView_[i] = false;
    TZTListViewModel*& slot = listModels_[i];
    slot = former;
    if (slot && slot != list) {
        slot->OnQueryStart = nullptr;
        slot->OnQueryEnd = nullptr;
        slot->OnRecordCountChange = nullptr;
    }
    slot = list;
    // The bar counts each list's search once, and a list that goes (or its view) takes its
    // search with it.
    ZTStatusBarModel& bar = statusBar_->model();
    auto searching = [this, i, &bar](bool on) {
        if (listSearching_[i] == on) return;
        listSearching_[i] = on;
        bar.setSearching(on);
    };
    searching(false);
    if (!list) return;
    list->OnQueryStart = [searching] { searching(true); };
    list->OnQueryEnd = [searching] { searching(false); };
    if (list->isSearching()) searching(true);
    list->OnRecordCountChange = [&bar](int32_t count) {
        bar.setCount(ZTStatusBarModel::countText(count));
    };
}

}  // namespace qv
