// Export, maintenance and record deletion in the real main window, offscreen: the menus and the
// tree's items reach the dialogs, the jobs close and reopen the database in every view (the lists'
// searches too), and the lists' delete and restore run the deletion dialog on their result.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dialogs/delrec/dlg_delrec.h"
#include "dialogs/export/dlg_export.h"
#include "dialogs/filepro/dlg_filepro.h"
#include "dialogs/import/dlg_import.h"
#include "dialogs/import/frm_dlg_import.h"
#include "dialogs/import/import_feature.h"
#include "dialogs/maint/dlg_maint.h"
#include "dialogs/prefs/dlg_prefs.h"
#include "dialogs/setpro/dlg_setpro.h"
#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "settings/zt_reg_file.h"
#include "support/db_builder.h"
#include "support/qt/qt_wait.h"
#include "ztdb/file/ztids.h"
#include "ztdb/records/ztname.h"
#include "ztdb/records/ztrecord.h"

namespace {

using mainfixture::ScriptForms;

class MainDialogsTest : public testing::Test {
  protected:
    void SetUp() override {
        {
            dbbuild::DbBuilder a(folder / "Alpha");
            people = a.set("People", {"Name"});
            for (int i = 1; i <= 6; ++i)
                ids.push_back(a.record({{"Name", "p" + std::to_string(i)}}, {people}));
            ASSERT_TRUE(a.ok()) << a.error();
        }
        form = mainfixture::showMainForm(services, folder / "Alpha.ZT", &forms);
        ASSERT_NE(form, nullptr);
        tree = &form->treeView()->model();
    }
    void TearDown() override { form.reset(); }
    qv::TZTListView* list() { return form->listView(0); }
    void enterFirstSet() {
        form->treeView()->setFocus();
        QV_TRY_VERIFY(form->treeView()->focused());
        QTest::keyClick(form->treeView()->treeView(), Qt::Key_Return);
        QV_TRY_VERIFY(list()->model().isValid() && !list()->model().isWaiting() &&
                      list()->model().getRecordCount() == int(ids.size()));
    }
    ZTFile* alpha() { return form->fileCache().find((folder / "Alpha").c_str()); }

    KeepCurrentFolder keepFolder;
    TempFolder folder;
    FakeServices services;
    ScriptForms forms;
    std::unique_ptr<qv::TMainForm> form;
    qv::TZTTreeViewModel* tree = nullptr;
    uint32_t people = 0;
    std::vector<uint32_t> ids;
};

TEST_F(MainDialogsTest, TheMenusAndTheTreesItemsOfTheDialogs) {
    EXPECT_EQ(form->action(qv::MenuItem::MNMaintenance)->text(), "&Maintenance...");
    auto* record = form->menuBar()->findChild<QMenu*>("MNRecord");
    ASSERT_NE(record, nullptr);
    QStringList items;
    // Every item of the menu has its command now.
    for (QAction* a : record->actions())
        if (a->isVisible() && !a->isSeparator()) items << a->text();
    EXPECT_EQ(items, (QStringList{"&New", "&Delete", "D&uplicate", "&Save now", "&Restore",
                                  "&Field properties"}));
    EXPECT_EQ(form->action(qv::MenuItem::MNDeleteSet)->text(), "&Delete");
    EXPECT_EQ(form->action(qv::MenuItem::MNRestoreSet)->text(), "&Restore all");
    EXPECT_EQ(form->action(qv::MenuItem::MNEmptyTrash)->text(), "&Empty trash");
    enterFirstSet();
    form->updateMenus();
    EXPECT_TRUE(form->action(qv::MenuItem::MNMaintenance)->isEnabled());
    EXPECT_TRUE(form->action(qv::MenuItem::MNDeleteSet)->isEnabled());
    EXPECT_FALSE(form->action(qv::MenuItem::MNRestoreSet)->isEnabled());
    EXPECT_FALSE(form->action(qv::MenuItem::MNEmptyTrash)->isEnabled());
    EXPECT_FALSE(form->action(qv::MenuItem::MNRestore)->isEnabled());

    // The tree's items that open dialogs show now that the window answers them.
    const qv::ZTTreePopupState popup = tree->popupState();
    EXPECT_TRUE(popup.isVisible(qv::TreePopupItem::tvDelete));
}

// The job's close takes the database from the lists' searches as well: the worker's copy gets it
// to itself, and the views have it back afterwards.
TEST_F(MainDialogsTest, MaintenanceClosesTheListsSearchesAndGivesTheDatabaseBack) {
    enterFirstSet();
    const std::string path = alpha()->getFullPath();
    int shown = 0;
    forms.script = [&](qv::TDlgFormModel& f) {
        ++shown;
        auto& maint = static_cast<qv::TfrmDlgMaintModel&>(f);
        EXPECT_TRUE(maint.currentFileEnabled());
        maint.compress = true;
        maint.verify = true;
        maint.wizard().btnOKClick();
    };
    form->action(qv::MenuItem::MNMaintenance)->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(services.dialogs.done());  // no "already in use"
    QV_TRY_VERIFY(form->jobs().size() == 0 && form->jobCloseNesting() == 0);
    ASSERT_NE(alpha(), nullptr);
    EXPECT_TRUE(alpha()->isUsable());
    QV_TRY_VERIFY(list()->model().isValid() && !list()->model().isWaiting() &&
                  list()->model().getRecordCount() == int(ids.size()));
}

// What was typed into the record view is written before maintenance takes the database; the
// record view lets go of it meanwhile and shows the record again afterwards.
TEST_F(MainDialogsTest, MaintenanceWritesTheRecordBeingEditedFirst) {
    enterFirstSet();
    services.timers.advance(100);
    qv::TZTRecViewModel& rec = form->recView(0)->model();
    mainfixture::typeFirstValue(*form, ids[0], "p1 edited");
    if (HasFatalFailure()) return;
    forms.script = [&](qv::TDlgFormModel& f) {
        // The edits are stored before the dialog shows.
        ZTRecord r(alpha(), static_cast<const ZTSet*>(nullptr), alpha()->getFieldCache(), nullptr);
        r.read(ids[0]);
        EXPECT_TRUE(r.loadValues(0) && std::string(r.getText(0)) == "p1 edited");
        static_cast<qv::TfrmDlgMaintModel&>(f).wizard().btnOKClick();
    };
    form->action(qv::MenuItem::MNMaintenance)->trigger();
    QV_TRY_VERIFY(form->jobs().size() == 0 && form->jobCloseNesting() == 0);
    EXPECT_FALSE(rec.isModified());
    QV_TRY_VERIFY(rec.isValid() && rec.getCurrentRecordID() == ids[0] &&
                  rec.getVal(0) == "p1 edited");
}

TEST_F(MainDialogsTest, TheListsDeleteAndRestoreRunTheDialogOnItsResult) {
    enterFirstSet();
    // The toolbar's delete button opens the same dialog.
    int shown = 0;
    forms.script = [&](qv::TDlgFormModel& f) {
        ++shown;
        EXPECT_EQ(f.formName(), "TfrmDlgDelRec");
        f.wizardCancel();
    };
    qv::TZTButton* del = form->toolbar()->button(6);
    QV_TRY_VERIFY(del->model().getEnabled());
    QTest::mouseClick(del, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(shown, 1);

    forms.script = [](qv::TDlgFormModel& f) {
        auto& del = static_cast<qv::TfrmDlgDelRecModel&>(f);
        del.setSelectedOnly(false);  // all records of the set
        del.btnOKClick();
    };
    ASSERT_TRUE(list()->model().OnRecordDelete);
    // The list's delete follows Record > Delete: it waits for the list's record, which the list
    // tells after its selection delay.
    services.timers.advance(1000);
    form->updateMenus();
    QV_TRY_VERIFY(form->action(qv::MenuItem::MNDelete)->isEnabled());
    list()->model().OnRecordDelete();
    QV_TRY_VERIFY(form->jobs().size() == 0 && alpha() &&
                  alpha()->findName(ztid::kSetName, "People trash") != 0);
    const uint32_t trash = alpha()->findName(ztid::kSetName, "People trash");
    ZTArray<uint32_t> sets;
    alpha()->getRecordSets(ids[0], &sets);
    ASSERT_EQ(sets.size, 1u);
    EXPECT_EQ(sets.data[0], trash);
}

TEST_F(MainDialogsTest, ThePropertiesCommandsFollowTheirRules) {
    EXPECT_EQ(form->action(qv::MenuItem::MNCreateNewFile)->text(), "&New database...");
    EXPECT_EQ(form->action(qv::MenuItem::MNPropertiesFile)->text(), "P&roperties...");
    EXPECT_EQ(form->action(qv::MenuItem::MNCreateSet)->text(), "&Create...");
    EXPECT_EQ(form->action(qv::MenuItem::MNPropertiesSet)->text(), "&Properties...");
    auto* file = form->menuBar()->findChild<QMenu*>("MNFile");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->actions()[1], form->action(qv::MenuItem::MNCreateNewFile));  // right after Open
    EXPECT_EQ(file->actions().indexOf(form->action(qv::MenuItem::MNPropertiesFile)) + 1,
              file->actions().indexOf(form->action(qv::MenuItem::preferencies)));
    form->updateMenus();
    EXPECT_TRUE(form->action(qv::MenuItem::MNCreateNewFile)->isEnabled());
    enterFirstSet();
    form->updateMenus();
    EXPECT_TRUE(form->action(qv::MenuItem::MNPropertiesFile)->isEnabled());
    EXPECT_TRUE(form->action(qv::MenuItem::MNCreateSet)->isEnabled());
    EXPECT_TRUE(form->action(qv::MenuItem::MNPropertiesSet)->isEnabled());
    // Without the right to change sets no set is made.
    (void)alpha()->setAccess(15 & ~access_bit::kSets);
    form->updateMenus();
    EXPECT_FALSE(form->action(qv::MenuItem::MNCreateSet)->isEnabled());
    EXPECT_TRUE(form->action(qv::MenuItem::MNPropertiesSet)->isEnabled());
    (void)alpha()->setAccess(15);

    // The tree shows its new-set and properties items now that the window answers them.
    tree->select(tree->roots().front().get());
    const qv::ZTTreePopupState popup = tree->popupState();
    EXPECT_TRUE(popup.isVisible(qv::TreePopupItem::tvNewSet));
    EXPECT_TRUE(popup.isVisible(qv::TreePopupItem::tvProperties));
}

// Insert on the database in the tree makes a set through the dialog; the new set is selected
// and its list shows the fields listed.
TEST_F(MainDialogsTest, ANewSetFromTheTreeIsSelectedAndListed) {
    enterFirstSet();
    int shown = 0;
    forms.script = [&](qv::TDlgFormModel& f) {
        ++shown;
        auto& set = static_cast<qv::TfrmDlgSetProModel&>(f);
        EXPECT_TRUE(set.newSet());
        set.setEdName("Friends");
        set.setMmFields("Name\nTown");
        set.wizard().btnFinishedClick();
    };
    tree->select(tree->roots().front().get());
    EXPECT_TRUE(tree->keyDown(qv::key::kInsert));
    EXPECT_EQ(shown, 1);
    const uint32_t friends = alpha()->findName(ztid::kSetName, "Friends");
    ASSERT_NE(friends, 0u);
    ASSERT_NE(tree->selected(), nullptr);
    EXPECT_EQ(tree->selected()->setID(), friends);
    QV_TRY_VERIFY(list()->model().isValid() && list()->model().getSetID() == friends);
    EXPECT_EQ(list()->model().getTitleText(0), "Name");
    EXPECT_EQ(list()->model().getTitleText(1), "Town");
}

// The database path a photo shows.
std::string photoFile(qv::ZTPhotoMaker* photo) {
    return photo ? photo->getFileName(photo->getFNIndex()) : std::string();
}

// The database names the stored group of the session or the bookmarks uses.
std::vector<std::string> storedFileNames(qv::RegistryStore& store, const char* key) {
    qv::Registry reg(store);
    std::vector<std::string> names;
    if (reg.openKey(key, false) != qv::RegResult::ok) return names;
    std::string name;
    while (reg.readString("fileName" + std::to_string(names.size()), &name) == qv::RegResult::ok)
        names.push_back(name);
    return names;
}

// A set or a database renamed in the tree: stored, and every place that names it follows (the
// history and the bookmarks too, in memory and as stored); a refused database rename says why
// and keeps the old name everywhere.
TEST_F(MainDialogsTest, RenamesInTheTreeReachTheFilesTheRecordAndTheViews) {
    enterFirstSet();
    qv::ZTTreeNode* db = tree->roots().front().get();
    qv::ZTTreeNode* set = tree->selected();
    // The place is in the history and a bookmark.
    (void)form->session().addPhoto();
    ASSERT_GE(form->bookmarks().addPhoto("People", "", "", nullptr, true), 0);
    const std::string alphaPath = alpha()->getFullPath();
    ASSERT_EQ(photoFile(form->session().getPhoto()), alphaPath);
    ASSERT_TRUE(form->session().getPhoto()->getLName().starts_with("Alpha - People"));
    ASSERT_EQ(set->setID(), people);
    EXPECT_TRUE(tree->renameSet(set, "Persons"));
    EXPECT_EQ(alpha()->findName(ztid::kSetName, "Persons"), people);

    // The database's record in the settings: rights without macros.
    const std::string oldPath = alpha()->getFullPath();
    qv::TZTRegFile record(services.store);
    ASSERT_TRUE(record.flagsToRegistry(oldPath, 7));
    { dbbuild::DbBuilder taken(folder / "beta"); }
    services.dialogs.expectMessageBox(qv::kBoxResultOk, qv::kBoxOk | qv::kBoxIconWarning,
                                      "The database could not be renamed to \"Beta\".\nA "
                                      "database of this name already exists in its folder.");
    EXPECT_TRUE(tree->renameFile(db, "Beta"));
    EXPECT_TRUE(services.dialogs.done());
    ASSERT_NE(alpha(), nullptr);
    EXPECT_EQ(db->text, "Alpha");
    EXPECT_EQ(photoFile(form->bookmarks()[0]), alphaPath);

    tree->renameFile(db, "Gamma");
    ZTFile* gamma = form->fileCache().find((folder / "Gamma").c_str());
    ASSERT_NE(gamma, nullptr);
    EXPECT_TRUE(gamma->isOpen());
    EXPECT_EQ(alpha(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder / "Gamma.ZT"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Alpha.ZT"));
    EXPECT_EQ(db->text, "Gamma");
    record.getFromRegistry(gamma->getFullPath());
    EXPECT_EQ(record.getFlags(), 7u);
    QV_TRY_VERIFY(list()->model().isValid() && list()->model().getFile() == gamma &&
                  !list()->model().isWaiting() &&
                  list()->model().getRecordCount() == int(ids.size()));

    const std::string gammaPath = gamma->getFullPath();
    EXPECT_EQ(photoFile(form->session().getPhoto()), gammaPath);
    EXPECT_TRUE(form->session().getPhoto()->getLName().starts_with("Gamma - Pe"))
        << form->session().getPhoto()->getLName();
    EXPECT_EQ(photoFile(form->bookmarks()[0]), gammaPath);
    EXPECT_EQ(form->bookmarks()[0]->getLName(), "People");
    for (const char* key : {qv::kSessionKey, qv::kBookmarksKey})
        EXPECT_EQ(storedFileNames(services.store, key), std::vector<std::string>{gammaPath}) << key;
    // The bookmark still leads there: from the database alone, it shows the set again.
    tree->select(db);
    QV_TRY_VERIFY(!list()->model().isValid() || list()->model().getSetID() == 0);
    form->bookmarks().setIndex(0);
    QV_TRY_VERIFY(list()->model().isValid() && list()->model().getFile() == gamma &&
                  list()->model().getSetID() == people && !list()->model().isWaiting());
}

// File > Properties on the active database: a new name and no more record changes. The files,
// the record and the history follow the name, and the tree marks the database read-only.
TEST_F(MainDialogsTest, FilePropertiesRenameAndTakeTheRightsAway) {
    enterFirstSet();
    qv::ZTTreeNode* db = tree->roots().front().get();
    (void)form->session().addPhoto();
    forms.script = [&](qv::TDlgFormModel& f) {
        auto& pro = static_cast<qv::TfrmDlgFileProModel&>(f);
        EXPECT_FALSE(pro.newFile());
        EXPECT_EQ(pro.edName(), "Alpha");
        pro.setEdName("Delta");
        pro.clickBox(qv::cbRecords, false);
        pro.wizard().btnOKClick();
    };
    form->updateMenus();
    form->action(qv::MenuItem::MNPropertiesFile)->trigger();
    ZTFile* delta = form->fileCache().find((folder / "Delta").c_str());
    ASSERT_NE(delta, nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder / "Delta.IX2"));
    EXPECT_EQ(db->text, "Delta");
    EXPECT_EQ(photoFile(form->session().getPhoto()), delta->getFullPath());
    EXPECT_EQ(storedFileNames(services.store, qv::kSessionKey),
              std::vector<std::string>{delta->getFullPath()});
    EXPECT_EQ(delta->getAccess() & 1, 0u);
    EXPECT_TRUE(tree->isReadOnly(db));
    qv::TZTRegFile record(services.store);
    record.getFromRegistry(delta->getFullPath());
    EXPECT_EQ(record.getFlags(), 0u);
}

// File > "Export..." exports the list's result, and the tree's item the selected set.
TEST_F(MainDialogsTest, ExportFromTheMenuAndFromTheTree) {
    form->updateMenus();
    EXPECT_EQ(form->action(qv::MenuItem::MNExport)->text(), "&Export...");
    EXPECT_FALSE(form->action(qv::MenuItem::MNExport)->isEnabled());  // no set yet
    enterFirstSet();
    form->updateMenus();
    EXPECT_TRUE(form->action(qv::MenuItem::MNExport)->isEnabled());
    EXPECT_TRUE(tree->popupState().isVisible(qv::TreePopupItem::tvExport));

    const std::string text = folder / "people";
    int shown = 0;
    forms.script = [&](qv::TDlgFormModel& f) {
        ++shown;
        auto& wizard = static_cast<qv::TfrmDlgExportModel&>(f);
        EXPECT_EQ(wizard.windowCaption(), "Export from People");
        wizard.setFileName(text);
        wizard.wizardFinished();
    };
    form->action(qv::MenuItem::MNExport)->trigger();
    EXPECT_EQ(shown, 1);
    QV_TRY_VERIFY(form->jobs().size() == 0 && std::filesystem::exists(text + ".txt"));
    std::string bytes;
    {
        std::ifstream in(text + ".txt", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(bytes, "Name\r\np1\r\np2\r\np3\r\np4\r\np5\r\np6\r\n");

    const std::string table = folder / "people.dbf";
    forms.script = [&](qv::TDlgFormModel& f) {
        auto& wizard = static_cast<qv::TfrmDlgExportModel&>(f);
        wizard.setFileName(table);
        wizard.wizardFinished();
    };
    ASSERT_TRUE(tree->OnExport);
    tree->OnExport(tree);
    QV_TRY_VERIFY(form->jobs().size() == 0 && std::filesystem::exists(table));
}

// File > "Preferences...": Apply reaches the views at once and the store; Cancel afterwards
// keeps what was applied.
TEST_F(MainDialogsTest, PreferencesAppliedReachTheViewsAndTheStore) {
    enterFirstSet();
    const qv::StoredFont chosen{"DejaVu Serif", 17, qv::kFontItalic};
    services.dialogs.expectFont(chosen);
    int shown = 0;
    forms.script = [&](qv::TDlgFormModel& f) {
        ++shown;
        auto& prefs = static_cast<qv::TfrmDlgPrefsModel&>(f);
        EXPECT_TRUE(prefs.chooseFont());
        f.wizardApply();
        f.wizardCancel();
    };
    ASSERT_TRUE(form->action(qv::MenuItem::preferencies)->isEnabled());
    form->action(qv::MenuItem::preferencies)->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(form->prefs().getFontSize(), 17);
    for (QWidget* view : {static_cast<QWidget*>(form->treeView()), form->view(qv::ViewId::list1),
                          form->view(qv::ViewId::rec1)}) {
        SCOPED_TRACE(view->objectName().toStdString());
        EXPECT_EQ(view->font().pointSize(), 17);
        EXPECT_TRUE(view->font().italic());
    }
    qv::ZTPrefs stored;
    stored.read(services.store);
    EXPECT_EQ(stored.getFont(), form->prefs().getFont());
    EXPECT_TRUE(services.dialogs.done());
}

// File > "&Import..." and "Import &ODBC..." stand under "&Close database", follow the database's
// S and F accesses, and the tree shows its import item; Import... opens one dialog for each file
// chosen, in order, each on the active set's database, and the import writes its set.
TEST_F(MainDialogsTest, ImportMenusOpenOneDialogForEachFileInOrder) {
    auto* file = form->menuBar()->findChild<QMenu*>("MNFile");
    ASSERT_NE(file, nullptr);
    const QList<QAction*> actions = file->actions();
    const qsizetype close = actions.indexOf(form->action(qv::MenuItem::MNCloseDatabase));
    ASSERT_GE(close, 0);
    ASSERT_LT(close + 2, actions.size());
    EXPECT_EQ(actions[close + 1], form->action(qv::MenuItem::MNImport));
    EXPECT_EQ(actions[close + 2], form->action(qv::MenuItem::MNImportODBC));
    EXPECT_EQ(form->action(qv::MenuItem::MNImport)->text(), "&Import...");
    EXPECT_EQ(form->action(qv::MenuItem::MNImportODBC)->text(), "Import &ODBC...");
    enterFirstSet();
    form->updateMenus();
    EXPECT_TRUE(form->action(qv::MenuItem::MNImport)->isEnabled());
    EXPECT_TRUE(form->action(qv::MenuItem::MNImportODBC)->isEnabled());
    EXPECT_TRUE(tree->popupState().isVisible(qv::TreePopupItem::tvImport));
    alpha()->setAccess(access_bit::kRecords | access_bit::kMacros);
    form->updateMenus();
    EXPECT_FALSE(form->action(qv::MenuItem::MNImport)->isEnabled());
    EXPECT_FALSE(form->action(qv::MenuItem::MNImportODBC)->isEnabled());
    alpha()->setAccess(access_bit::kAll);
    form->updateMenus();

    const std::string a = folder / "a.csv", b = folder / "b.txt";
    std::ofstream(a) << "Name,Town\nAnn,Paris\n";
    std::ofstream(b) << "Name\tTown\nBob\tNice\n";
    services.dialogs.expectOpenFiles({a, b});
    std::vector<std::string> order;
    forms.script = [&](qv::TDlgFormModel& f) {
        auto& import = static_cast<qv::TfrmDlgImportModel&>(f);
        order.push_back(import.setName());
        EXPECT_EQ(import.destination(), alpha());
        if (order.size() == 1)
            import.wizard().btnFinishedClick();
        else
            import.wizard().btnCancelClick();
    };
    form->action(qv::MenuItem::MNImport)->trigger();
    EXPECT_EQ(order, (std::vector<std::string>{"a.csv imported", "b.txt imported"}));
    EXPECT_TRUE(services.dialogs.done());
    QV_TRY_VERIFY(form->jobs().size() == 0);
    EXPECT_NE(alpha()->findSet("a.csv imported"), 0u);
    EXPECT_EQ(alpha()->findSet("b.txt imported"), 0u);
}

// A database opened read-only (its record withholds the right to read and write) takes both
// import items away, and the tree's import item with them; the read-only open alone does, even
// with every access bit back.
TEST_F(MainDialogsTest, ImportIsDisabledOnADatabaseOpenedReadOnly) {
    enterFirstSet();
    form->updateMenus();
    ASSERT_TRUE(form->action(qv::MenuItem::MNImport)->isEnabled());
    ASSERT_TRUE(tree->popupState().isEnabled(qv::TreePopupItem::tvImport));

    const std::string path = folder / "Alpha.ZT";
    mainfixture::reopenWithRights(*form, services.store, path,
                                  access_bit::kAll & ~access_bit::kRecords);
    if (HasFatalFailure()) return;
    ASSERT_NE(alpha(), nullptr);
    ASSERT_TRUE(alpha()->isReadOnly());
    enterFirstSet();  // its records read as before
    for (bool allBits : {false, true}) {
        SCOPED_TRACE(allBits ? "every access bit" : "the bits of the open");
        if (allBits) alpha()->setAccess(access_bit::kAll);
        form->updateMenus();
        EXPECT_FALSE(form->action(qv::MenuItem::MNImport)->isEnabled());
        EXPECT_FALSE(form->action(qv::MenuItem::MNImportODBC)->isEnabled());
        const qv::ZTTreePopupState popup = tree->popupState();
        EXPECT_TRUE(popup.isVisible(qv::TreePopupItem::tvImport));
        EXPECT_FALSE(popup.isEnabled(qv::TreePopupItem::tvImport));
        // The keys and the menu reach a disabled item as nothing: no chooser, no dialog.
        form->action(qv::MenuItem::MNImport)->trigger();
        form->action(qv::MenuItem::MNImportODBC)->trigger();
    }
    EXPECT_TRUE(services.dialogs.done());
    EXPECT_EQ(alpha()->findSet("People imported"), 0u);
}

// The import form shows its model and hands the user's changes to it: delimiters, a column
// unchecked, a set name typed; the grids hold the preview.
TEST_F(MainDialogsTest, TheImportFormFollowsItsModel) {
    enterFirstSet();
    const std::string path = folder / "c.txt";
    std::ofstream(path) << "Name,Town\nAnn,Paris\nBob,Nice\n";
    forms.script = [&](qv::TDlgFormModel& f) {
        auto& model = static_cast<qv::TfrmDlgImportModel&>(f);
        qv::TfrmDlgImport window(model, nullptr);
        EXPECT_EQ(window.windowTitle(), "Importation");
        EXPECT_TRUE(window.rbTab()->isChecked());
        EXPECT_EQ(window.formatGrid()->rowCount(), 3);
        EXPECT_EQ(window.formatGrid()->columnCount(), 1);
        window.rbComma()->click();
        EXPECT_TRUE(model.commaMode());
        EXPECT_EQ(window.formatGrid()->columnCount(), 2);
        EXPECT_EQ(window.formatGrid()->item(1, 1)->text(), "Paris");
        ASSERT_EQ(window.clColumns()->count(), 2);
        EXPECT_EQ(window.clColumns()->item(1)->text(), "Town");
        window.clColumns()->item(1)->setCheckState(Qt::Unchecked);
        EXPECT_EQ(model.checkedCount(), 1);
        EXPECT_EQ(window.fieldsGrid()->columnCount(), 1);
        EXPECT_EQ(window.fieldsGrid()->horizontalHeaderItem(0)->text(), "Name");
        window.edSetName()->setFocus();
        window.edSetName()->selectAll();
        QTest::keyClicks(window.edSetName(), "Guests");
        EXPECT_EQ(model.setName(), "Guests");
        EXPECT_TRUE(window.rbNewSet()->isChecked());
        model.wizard().btnFinishedClick();
    };
    form->feature<qv::ImportFeature>()->importFile(path);
    QV_TRY_VERIFY(form->jobs().size() == 0);
    const uint32_t guests = alpha()->findSet("Guests");
    ASSERT_NE(guests, 0u);
}

}  // namespace
