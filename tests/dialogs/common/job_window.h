#pragma once
// The main window as the dialogs' jobs see it, without Qt: the headless pump on the test's
// thread, the jobs' directory, and the databases it holds open by path. It records what the
// jobs post, runs their hooks, closes a database when a job asks (0x806B) and opens it again on
// the release (0x806C), and keeps the refresh notices. Scripted dialogs answer message boxes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/common/dlg_form.h"
#include "jobs/zt_batch.h"
#include "support/fake_timers.h"
#include "support/qt/headless_pump.h"
#include "support/qt/scripted_dialogs.h"
#include "ztdb/file/ztfile.h"

namespace jobwindow {

using namespace std::chrono_literals;

struct JobWindow {
    qv::HeadlessPump pump;
    qv::FakeTimerService timers;
    qv::JobDirectory jobs;
    qv::ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};

    struct Seen {
        qv::MessageId id;
        qv::JobId job;
        uintptr_t wParam;
        std::string text;
    };
    std::vector<Seen> seen;
    std::vector<std::string> closed, released;  // paths, in order
    std::vector<ZTRefreshInfo> notices;
    // The databases the window holds, by path (ZTFile::getFullPath), opened in mode 3.
    std::map<std::string, std::unique_ptr<ZTFile>> files;
    // Called on each close request, after the window closed the database.
    std::function<void(qv::JobId)> onClose;
    // Called when a job's end comes (its status entry would go).
    std::function<void(qv::JobId)> onFinished;
    // A job asks to start: true when the test took the request; else it goes ahead at once.
    std::function<bool(qv::JobId, const std::string& path)> onConfirm;

    qv::MessageReceiver receiver{pump, [this](qv::Message& m) { return handle(m); }};

    qv::TZTBatchOwner owner() { return {pump, receiver.handle(), jobs, timers, timers}; }

    ZTFile* open(const std::string& base) {
        auto file = std::make_unique<ZTFile>(base.c_str());
        (void)file->open(3, false);
        ZTFile* raw = file.get();
        files[raw->getFullPath()] = std::move(file);
        return raw;
    }
    ZTFile* find(const std::string& path) {
        auto it = files.find(path);
        return it == files.end() ? nullptr : it->second.get();
    }

    // The messages the window passed on to their jobs (the jobs' hand-overs), by ID.
    std::map<qv::MessageId, int> delivered;

    intptr_t handle(qv::Message& m) {
        const qv::MessageId id = m.id;
        if (jobs.deliver(m)) {
            ++delivered[id];
            return 0;
        }
        Seen s{m.id, qv::JobDirectory::jobOf(m), m.wParam, ""};
        if (auto* text = m.payload.get<std::string>()) s.text = *text;
        if (auto* request = m.payload.get<qv::JobFileRequest>()) s.text = request->path;
        seen.push_back(s);
        if (m.id == qv::kMsgJobCloseFile) {
            if (ZTFile* file = find(s.text)) file->close();
            closed.push_back(s.text);
            if (onClose) onClose(s.job);
        } else if (m.id == qv::kMsgJobReleaseFile) {
            if (ZTFile* file = find(s.text)) (void)file->open(3, false);
            released.push_back(s.text);
        } else if (m.id == qv::kMsgJobRefresh) {
            if (auto* notice = m.payload.get<ZTRefreshInfo>()) notices.push_back(*notice);
        } else if (m.id == qv::kMsgJobConfirmStart) {
            if (onConfirm && onConfirm(s.job, s.text)) return 0;
            if (auto* job = dynamic_cast<qv::TZTBatch*>(jobs.find(s.job))) job->confirmStart();
        } else if (m.id == qv::kMsgJobFinished) {
            if (onFinished) onFinished(s.job);
        }
        return 0;
    }

    int count(qv::MessageId id) const {
        int n = 0;
        for (const Seen& s : seen) n += s.id == id;
        return n;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Seen& s : seen)
            if (s.id == qv::kMsgJobText) out.push_back(s.text);
        return out;
    }
    // Every job that started has ended, and no job is left.
    bool idle() const {
        return count(qv::kMsgJobAdd) == count(qv::kMsgJobFinished) && jobs.size() == 0;
    }
    bool waitIdle(std::chrono::milliseconds timeout = 60s) {
        return pump.runUntil([this] { return idle(); }, timeout);
    }
};

// Shows forms by running a script on the form's model instead of a window.
struct ScriptedForms : qv::DialogForms {
    std::function<void(qv::TDlgFormModel&)> script;
    int shown = 0;
    int showModal(qv::TDlgFormModel& form) override {
        ++shown;
        if (script) script(form);
        return form.modalResult() == qv::kModalNone ? qv::kModalCancel : form.modalResult();
    }
};

}  // namespace jobwindow
