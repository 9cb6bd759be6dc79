#pragma once
// The services of a main window under test: nothing outside the process is touched, and a
// dialog that the test did not script fails it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "dialogs/common/dlg_form.h"
#include "platform/clipboard.h"
#include "platform/launcher.h"
#include "platform/registry.h"
#include "platform_qt/app_context.h"
#include "platform_qt/qt_message_pump.h"
#include "settings/zt_reg_file.h"
#include "support/fake_keys.h"
#include "support/fake_timers.h"
#include "support/fake_user_activity.h"
#include "support/qt/fake_printers.h"
#include "support/qt/qt_wait.h"
#include "support/qt/scripted_dialogs.h"
#include "support/recording_starter.h"
#include "ui/main/main_form.h"
#include "ui/main/main_settings_model.h"

struct FakeServices {
    FakeServices() = default;
    // The launcher's program folder (ending in '/'), where its help pages are looked for.
    explicit FakeServices(std::string programFolder)
        : launcher{starter, std::move(programFolder)} {}

    qv::RegistryStore store{""};
    qv::QtMessagePump pump;
    qv::FakeTimerService timers;
    qv::ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    qv::RecordingStarter starter;
    qv::Launcher launcher{starter, "/nonexistent/"};
    qv::InProcessClipboard clipboard;
    qv::FakeKeyState keys;
    qv::FakeUserActivity activity;
    qv::Application app;
    qv::FakePrinterService printers;
    qv::AppContext context{store,     pump, timers,   timers, dialogs,  launcher,
                           clipboard, keys, activity, app,    printers, nullptr};
};

namespace mainfixture {
// Runs a script on each form instead of showing it.
struct ScriptForms : qv::DialogForms {
    std::function<void(qv::TDlgFormModel&)> script;
    int showModal(qv::TDlgFormModel& form) override {
        if (script) script(form);
        return form.modalResult();
    }
};

// The main window on the services, shown on the screen (not made active).
inline std::unique_ptr<qv::TMainForm> shownForm(FakeServices& services) {
    auto form = std::make_unique<qv::TMainForm>(services.context);
    form->resize(700, 500);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
}

// The main window on the services, the database of a path as the one the last run left open,
// its forms shown by forms; shown and active. Null when it did not show.
inline std::unique_ptr<qv::TMainForm> showMainForm(FakeServices& services,
                                                   const std::string& lastFile,
                                                   qv::DialogForms* forms) {
    {
        qv::Registry reg(services.store);
        if (reg.openKey(qv::kLastFilesKey, true) != qv::RegResult::ok ||
            reg.writeString("File0", lastFile) != qv::RegResult::ok)
            return nullptr;
    }
    services.context.forms = forms;
    auto form = std::make_unique<qv::TMainForm>(services.context);
    form->resize(800, 600);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
    form->activateWindow();
    return form;
}

// The first value of the upper record view, once it shows the record, typed over with text
// (not saved).
inline void typeFirstValue(qv::TMainForm& form, uint32_t recordID, const QString& text) {
    qv::TZTRecViewModel& rec = form.recView(0)->model();
    QV_TRY_VERIFY(rec.isValid() && rec.getCurrentRecordID() == recordID);
    rec.grid().setCurrent(2, 0);
    qv::TZTMemo* editor = form.recView(0)->reLiner();
    QV_TRY_VERIFY(editor->isVisible());
    editor->selectAll();
    editor->insertPlainText(text);
    ASSERT_TRUE(rec.isModified());
}

// The selected database closed, its stored rights made access, and opened again by its path.
inline void reopenWithRights(qv::TMainForm& form, qv::RegistryStore& store, const std::string& path,
                             uint32_t access) {
    form.MNCloseDatabaseClick();
    ASSERT_EQ(form.fileCache().find(std::filesystem::path(path).replace_extension().c_str()),
              nullptr);
    qv::TZTRegFile record(store);
    ASSERT_TRUE(record.flagsToRegistry(path, access));
    form.openByExtension(path);
}
}  // namespace mainfixture

// Enter on the tree's first set: list view 1 shows its count records, and once the list's
// selection settles the record view shows its first row.
inline void enterFirstSet(qv::TMainForm& form, FakeServices& services, int count) {
    form.treeView()->setFocus();
    QV_TRY_VERIFY(form.treeView()->focused());
    QTest::keyClick(form.treeView()->treeView(), Qt::Key_Return);
    qv::TZTListViewModel& list = form.listView(0)->model();
    QV_TRY_VERIFY(list.isValid() && !list.isWaiting() && list.getRecordCount() == count);
    services.timers.advance(100);
    qv::TZTRecViewModel& rec = form.recView(0)->model();
    QV_TRY_VERIFY(rec.isValid() && rec.getCurrentRecordID() == list.getCurrentRecordID());
}

// The process's current folder, put back at the end: the window makes the stored one current.
class KeepCurrentFolder {
  public:
    KeepCurrentFolder() : folder_(std::filesystem::current_path()) {}
    ~KeepCurrentFolder() { std::filesystem::current_path(folder_); }

  private:
    std::filesystem::path folder_;
};

// The widget or one of its parts (a view hands the focus on to its editor) holds the focus.
inline bool holdsFocus(const QWidget* widget) {
    const QWidget* f = QApplication::focusWidget();
    return f != nullptr && (f == widget || widget->isAncestorOf(f));
}

inline void writeSetting(qv::RegistryStore& store, const std::string& key, const std::string& name,
                         int32_t value) {
    qv::Registry reg(store);
    ASSERT_EQ(reg.openKey(key, true), qv::RegResult::ok);
    ASSERT_EQ(reg.writeInteger(name, value), qv::RegResult::ok);
}

inline int32_t readSetting(qv::RegistryStore& store, const std::string& key,
                           const std::string& name) {
    qv::Registry reg(store);
    int32_t value = -1;
    if (reg.openKey(key, false) != qv::RegResult::ok) return -2;
    if (reg.readInteger(name, &value) != qv::RegResult::ok) return -3;
    return value;
}

// A main window shown on the screen that opens the database at its start (as "LastFiles"
// names it).
inline std::unique_ptr<qv::TMainForm> formOpening(FakeServices& services,
                                                  const std::string& database) {
    {
        qv::Registry reg(services.store);
        EXPECT_EQ(reg.openKey(qv::kLastFilesKey, true), qv::RegResult::ok);
        EXPECT_EQ(reg.writeString("File0", database), qv::RegResult::ok);
    }
    auto form = std::make_unique<qv::TMainForm>(services.context);
    form->resize(800, 600);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    return form;
}
