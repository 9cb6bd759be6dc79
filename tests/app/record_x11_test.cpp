// The user's main path through a record, end to end: the program as the entry makes it (real
// services, the test process's private settings folder), on a real X server, driven by real
// keys that xdotool sends through it. Each step waits on the views' state.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include "app/program.h"
#include "platform/temp_folder.h"
#include "platform/user_folders.h"
#include "support/db_builder.h"
#include "x11_steps.h"
#include "ztdb/records/ztcache.h"
#include "ztdb/records/ztrecord.h"

namespace {

using x11steps::press;
using x11steps::type;
using x11steps::waitFor;

struct Ids {
    uint32_t clients = 0, firm = 0, acme = 0, ann = 0, bob = 0;
};

// The window up on the database, the tree's set chosen with Enter, the second record of the
// list opened with Down and Enter: the record view holds the keyboard.
void openSecondClient(qv::TMainForm& form, const Ids& ids) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    ASSERT_TRUE(waitFor([&] { return form.isActiveWindow(); }));
    qv::TZTTreeView* tree = form.treeView();
    ASSERT_TRUE(waitFor([&] { return tree->model().selected() != nullptr; }));
    tree->setFocus();
    ASSERT_TRUE(waitFor([&] { return tree->focused(); }));
    ASSERT_TRUE(press("Return"));
    qv::TZTListViewModel& list = form.listView(0)->model();
    ASSERT_TRUE(waitFor([&] {
        return list.isValid() && list.getSetID() == ids.clients && !list.isWaiting() &&
               list.getRecordCount() == 2 && form.listView(0)->focused() &&
               list.getCurrentRecordID() == ids.ann;
    }));
    ASSERT_TRUE(press("Down"));
    ASSERT_TRUE(waitFor([&] { return list.getCurrentRecordID() == ids.bob; }));
    ASSERT_TRUE(press("Return"));
    qv::TZTRecView* rec = form.recView(0);
    ASSERT_TRUE(waitFor([&] {
        return rec->model().getCurrentRecordID() == ids.bob && rec->reLiner()->hasFocus();
    }));
}

TEST(ProgramRecordX11Test, TypedValuesAndALinkAreWrittenAndFollowedAfterARestart) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder databases;
    Ids ids;
    {
        dbbuild::DbBuilder db(databases / "Data");
        ids.clients = db.set("Clients", {"Name"});
        ids.firm = db.set("Firm", {"Name"});
        db.field("Firm");  // links to the set of its name
        ids.acme = db.record({{"Name", "Acme Tools"}}, {ids.firm});
        db.record({{"Name", "Borealis"}}, {ids.firm});
        ids.ann = db.record({{"Name", "Ann"}}, {ids.clients});
        ids.bob = db.record({{"Name", "Bob"}}, {ids.clients});
        ASSERT_TRUE(db.ok()) << db.error();
    }
    std::string error;
    const std::string runtime = qv::runtimeFolder(&error);
    ASSERT_FALSE(runtime.empty()) << error;
    qv::RegistryStore store(qv::RegistryStore::defaultPath());
    const std::string path = databases / "Data.ZT";

    {
        qv::Program program(store, nullptr, path);
        qv::TMainForm& form = program.mainForm();
        ASSERT_NO_FATAL_FAILURE(openSecondClient(form, ids));
        qv::TZTRecView* rec = form.recView(0);
        qv::TZTRecViewModel& m = rec->model();
        auto currentField = [&] { return m.getFieldName(m.currentRow()); };

        // A new field, Phone, with two values.
        ASSERT_TRUE(press("ctrl+End"));
        ASSERT_TRUE(waitFor([&] { return rec->edNewField()->hasFocus(); }));
        ASSERT_TRUE(type("Phone"));
        ASSERT_TRUE(press("Return"));
        ASSERT_TRUE(
            waitFor([&] { return currentField() == "Phone" && rec->reLiner()->hasFocus(); }));
        ASSERT_TRUE(type("555 0101"));
        ASSERT_TRUE(waitFor([&] { return m.getVal(m.currentRow()) == "555 0101"; }));
        ASSERT_TRUE(press("ctrl+Return"));
        ASSERT_TRUE(waitFor([&] {
            return currentField() == "Phone" && m.getVal(m.currentRow()).empty() &&
                   rec->reLiner()->hasFocus();
        }));
        ASSERT_TRUE(type("555 0102"));
        ASSERT_TRUE(waitFor([&] { return m.getVal(m.currentRow()) == "555 0102"; }));

        // The Firm field offers the firms; the popup's current record is linked with Enter.
        ASSERT_TRUE(press("ctrl+End"));
        ASSERT_TRUE(waitFor([&] { return rec->edNewField()->hasFocus(); }));
        ASSERT_TRUE(type("Firm"));
        ASSERT_TRUE(press("Return"));
        ASSERT_TRUE(
            waitFor([&] { return currentField() == "Firm" && rec->reLiner()->hasFocus(); }));
        ASSERT_TRUE(type("acm"));
        ASSERT_TRUE(waitFor([&] {
            qv::TfrmProp* popup = rec->frmProp();
            // The list walked for the whole text typed, not for a part of it.
            return popup && popup->isVisible() && popup->model() && popup->model()->isLinking() &&
                   popup->model()->getText() == "acm" && !popup->model()->list().isWaiting() &&
                   popup->model()->list().getCurrentRecordID() == ids.acme;
        }));
        EXPECT_TRUE(rec->reLiner()->hasFocus());
        const int firmRow = m.currentRow();
        ASSERT_TRUE(press("Return"));
        ASSERT_TRUE(waitFor([&] { return m.getValueKind(firmRow) == ZTRecord::kKindLink; }));
        EXPECT_EQ(m.getDisplayText(firmRow), "Acme Tools");

        ASSERT_TRUE(press("ctrl+s"));
        ASSERT_TRUE(waitFor([&] { return !m.isModified(); }));
        // File > Exit by its keys: other items share its letter, so Up takes the menu's last
        // item, Exit.
        ASSERT_TRUE(press("alt+f"));
        ASSERT_TRUE(waitFor([&] { return QApplication::activePopupWidget() != nullptr; }));
        ASSERT_TRUE(press("Up"));
        ASSERT_TRUE(press("Return"));
        ASSERT_TRUE(waitFor([&] { return !form.isVisible(); }));
    }

    // Read back through the engine.
    {
        ZTFile file(path.c_str());
        ASSERT_EQ(file.open(3, false), 3u);
        ZTRecord bob(&file, static_cast<const ZTSet*>(nullptr), file.getFieldCache(), nullptr);
        bob.read(ids.bob);
        std::vector<std::string> phones;
        uint32_t linked = 0;
        for (uint32_t i = 0; bob.loadValues(i); ++i) {
            const std::string field = bob.getFieldName(i);
            if (field == "Phone") phones.push_back(bob.getText(i));
            if (field == "Firm") linked = bob.getLinkID(i);
        }
        EXPECT_EQ(phones, (std::vector<std::string>{"555 0101", "555 0102"}));
        EXPECT_EQ(linked, ids.acme);
    }

    // The restart, started as before: the window opens on the place it was closed on, with the
    // tree holding the keyboard. Bob's record shows both phones and the link; Enter in the tree
    // and in the list reach the record, and Space on the link follows it.
    {
        qv::Program program(store, nullptr, path);
        qv::TMainForm& form = program.mainForm();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        ASSERT_TRUE(waitFor([&] { return form.isActiveWindow(); }));
        qv::TZTTreeView* tree = form.treeView();
        qv::TZTListView* listView = form.listView(0);
        qv::TZTListViewModel& list = listView->model();
        qv::TZTRecView* rec = form.recView(0);
        qv::TZTRecViewModel& m = rec->model();
        auto shown = [&] {
            const qv::ZTTreeNode* node = tree->model().selected();
            QWidget* focus = QApplication::focusWidget();
            return "tree " + (node ? node->text : std::string("-")) + ", list set " +
                   std::to_string(list.getSetID()) + " record " +
                   std::to_string(list.getCurrentRecordID()) + ", record view " +
                   std::to_string(m.getCurrentRecordID()) + ", focus " +
                   (focus ? focus->metaObject()->className() : "-");
        };
        const bool restored = waitFor([&] {
            const qv::ZTTreeNode* node = tree->model().selected();
            return node && node->setID() == ids.clients && list.isValid() &&
                   list.getSetID() == ids.clients && !list.isWaiting() &&
                   list.getCurrentRecordID() == ids.bob && m.isValid() &&
                   m.getCurrentRecordID() == ids.bob && tree->focused();
        });
        ASSERT_TRUE(restored) << shown();
        std::vector<std::string> phones;
        int firmRow = -1;
        for (int r = 0; r < m.valueCount(); ++r) {
            if (m.getFieldName(r) == "Phone") phones.push_back(m.getVal(r));
            if (m.getFieldName(r) == "Firm") firmRow = r;
        }
        EXPECT_EQ(phones, (std::vector<std::string>{"555 0101", "555 0102"}));
        ASSERT_GE(firmRow, 0);
        EXPECT_EQ(m.getValueKind(firmRow), ZTRecord::kKindLink);
        EXPECT_EQ(m.getDisplayText(firmRow), "Acme Tools");

        ASSERT_TRUE(press("Return"));
        ASSERT_TRUE(waitFor([&] { return listView->focused(); })) << shown();
        EXPECT_EQ(list.getCurrentRecordID(), ids.bob);
        ASSERT_TRUE(press("Return"));
        ASSERT_TRUE(waitFor([&] {
            return m.getCurrentRecordID() == ids.bob && rec->reLiner()->hasFocus();
        })) << shown();
        ASSERT_TRUE(press("ctrl+Home"));
        ASSERT_TRUE(waitFor([&] { return m.currentRow() == 0 && rec->reLiner()->hasFocus(); }));
        for (int r = 0; r < firmRow; ++r) {
            ASSERT_TRUE(press("Down"));
            ASSERT_TRUE(waitFor([&] { return m.currentRow() == r + 1; }));
        }
        ASSERT_TRUE(waitFor([&] { return rec->reLiner()->isReadOnly(); }));
        ASSERT_TRUE(press("space"));
        ASSERT_TRUE(waitFor([&] {
            for (int pair : {0, 1}) {
                qv::TZTRecViewModel& v = form.recView(pair)->model();
                if (v.isValid() && v.getCurrentRecordID() == ids.acme &&
                    v.getVal(0) == "Acme Tools")
                    return true;
            }
            return false;
        })) << shown();
        form.close();
    }
}

}  // namespace
