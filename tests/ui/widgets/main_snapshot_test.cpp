// The main window's own snapshot, offscreen: what it writes for the two pairs, and a fresh
// window given it back with and without its layout.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "main_form_fixture.h"
#include "platform/temp_folder.h"
#include "tests/support/qt/qt_wait.h"
#include "ui/snapshot/zt_file_names.h"
#include "ui/snapshot/zt_photo_maker.h"
#include "ztdb/records/ztname.h"

namespace {

using qv::ViewId;

// A stream written by hand: user 1's fields as the window must write them.
struct Stream {
    // Fields in the layout the window writes: every number is stored as four bytes, least
    // significant first.
    std::vector<unsigned char> bytes;
    // For example, 0x01020304 becomes the bytes 04 03 02 01.
    void word(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    // Each field is user 1, its type and its data's length, each as a word, followed by the data
    // itself; so every field is 12 bytes plus its data.
    void field(uint32_t type, std::vector<unsigned char> data) {
        word(1);
        word(type);
        word(uint32_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    // A field whose data is the four little-endian bytes of v.
    void wordField(uint32_t type, uint32_t v) {
        field(type, {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                     static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)});
    }
    // A path is stored as its characters plus a terminating zero byte, so its length is the path's
    // size plus one.
    void pathField(uint32_t type, const std::string& path) {
        std::vector<unsigned char> data(path.begin(), path.end());
        data.push_back(0);
        field(type, data);
    }
};

// Fixture: creates the two databases a/Data.ZT and b/Data.ZT, each holding one set, People, with
// one field, Name. Each file is closed again but kept, so fillState can place it in a pair.
class MainSnapshotTest : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* sub : {"a", "b"}) {
            std::filesystem::create_directories(folder / sub);
            auto file =
                std::make_unique<ZTFile>((folder / (std::string(sub) + "/Data.ZT")).c_str());
            ASSERT_TRUE(file->create(3, 30, 30));
            // A set with a field, which the pair's list view shows.
            ASSERT_EQ(file->open(3, false), 3u);
            const uint32_t field = file->addField("Name");
            ZTSetDef def(file.get(), file->getFieldCache());
            def.clear();
            ASSERT_NE(def.setName("People"), 0);
            ASSERT_TRUE(def.appendField(field));
            ASSERT_EQ(def.write(nullptr, nullptr, false), 1);
            // The set's record number is the set ID that the views and the snapshot use.
            sets.push_back(def.getRecordNumber());
            file->close();
            databases.push_back(std::move(file));
        }
    }
    // The main window's own fields come first, then the lists' (users 3 and 5).
    static std::vector<unsigned char> mainPart(const std::vector<unsigned char>& bytes,
                                               size_t size) {
        return std::vector<unsigned char>(bytes.begin(),
                                          bytes.begin() + long(std::min(size, bytes.size())));
    }
    // Rewinds the photo for reading and selects user; if the stream is not at its end, that user
    // has written fields.
    static bool hasUser(qv::ZTPhoto& photo, uint32_t user) {
        photo.setMode(qv::phRead);
        photo.restart(qv::rsStart);
        photo.setUserID(user);
        return !photo.isEnd();
    }
    std::unique_ptr<qv::TMainForm> shownForm() { return mainfixture::shownForm(services); }
    // Pair 2 shown and active, the focus on its record view.
    void fillState(qv::TMainForm& form) {
        qv::ZTViewState& state = form.model().viewState();
        state.setDatabase(0, databases[0].get());
        state.setSet(0, sets[0]);
        state.setRecord(0, 7);
        ASSERT_TRUE(form.showSecondWindow(true));
        state.setDatabase(1, databases[1].get());
        state.setSet(1, sets[1]);
        // This record ID has four distinct bytes, so a byte-order mistake shows in the comparison.
        state.setRecord(1, 0x01020304);
        form.splitter(1)->setPercent(60);
        form.splitter(2)->setPercent(40);
        form.splitter(3)->setPercent(70);
        form.activateWindow();
        form.view(ViewId::rec2)->setFocus();
        QV_TRY_VERIFY(holdsFocus(form.view(ViewId::rec2)));
        ASSERT_EQ(state.activePair(), 1);
    }
    std::string pathOf(int i) const { return databases[size_t(i)]->getFileName(); }

    KeepCurrentFolder keepFolder;
    TempFolder folder;
    FakeServices services;
    std::vector<std::unique_ptr<ZTFile>> databases;
    std::vector<uint32_t> sets;
};

TEST_F(MainSnapshotTest, TakenAndAppliedToAFreshWindowWithItsLayout) {
    qv::ZTPhoto photo(qv::phWrite);
    {
        // The block destroys the first window before a fresh one receives the snapshot.
        std::unique_ptr<qv::TMainForm> form = shownForm();
        fillState(*form);
        form->snapShot(&photo);
    }
    Stream expected;
    // Expected order: pair 1's path, set, record and splitter 2's percent (types 1 to 4); pair 2's
    // as types 11 to 14 with splitter 3's percent; then splitter 1's percent as type 5; then types
    // 6 and 7, one byte each.
    expected.pathField(1, pathOf(0));
    expected.wordField(2, sets[0]);
    expected.wordField(3, 7);
    expected.wordField(4, 40);
    expected.pathField(11, pathOf(1));
    expected.wordField(12, sets[1]);
    expected.wordField(13, 0x01020304);
    expected.wordField(14, 70);
    expected.wordField(5, 60);
    expected.field(6, {0});
    expected.field(7, {2});
    EXPECT_EQ(mainPart(photo.bytes(), expected.bytes.size()), expected.bytes);
    EXPECT_TRUE(hasUser(photo, 3));
    // The lower pair's list writes user 5 only because the second pair is shown.
    EXPECT_TRUE(hasUser(photo, 5));  // the lower pair shows

    std::unique_ptr<qv::TMainForm> form = shownForm();
    // true asks for the layout too: the second pair, the splitters and the active pair come back.
    form->applySnapshot(&photo, true);
    qv::MainWindowModel& model = form->model();
    const qv::ZTViewSlot& upper = model.viewState().slot(0);
    const qv::ZTViewSlot& lower = model.viewState().slot(1);
    ASSERT_NE(upper.database, nullptr);
    ASSERT_NE(lower.database, nullptr);
    EXPECT_EQ(std::string(upper.database->getFileName()), pathOf(0));
    EXPECT_EQ(std::string(lower.database->getFileName()), pathOf(1));
    // Each path is opened once into the window's file cache, so the cache holds two files.
    EXPECT_EQ(form->fileCache().getCount(), 2u);
    EXPECT_EQ(std::make_pair(upper.setID, upper.recordID), std::make_pair(sets[0], 7u));
    EXPECT_EQ(std::make_pair(lower.setID, lower.recordID), std::make_pair(sets[1], 0x01020304u));
    // Each list shows its pair's set.
    EXPECT_EQ(form->listView(0)->model().getSetID(), sets[0]);
    EXPECT_EQ(form->listView(1)->model().getSetID(), sets[1]);
    EXPECT_TRUE(model.secondPairShown());
    EXPECT_EQ(form->splitter(1)->Percent(), 60);
    EXPECT_EQ(form->splitter(2)->Percent(), 40);
    EXPECT_EQ(form->splitter(3)->Percent(), 70);
    EXPECT_EQ(model.viewState().activePair(), 1);
    EXPECT_EQ(form->windowTitle(), "Quorvane - Data.ZT");
    form->activateWindow();
    QV_TRY_VERIFY(holdsFocus(form->view(ViewId::rec2)));  // through message 0x8086
    EXPECT_EQ(model.lastRecordView(), ViewId::rec2);

    // The same state taken again reads the same.
    qv::ZTPhoto again(qv::phWrite);
    // A snapshot taken from the restored window matches the same expected prefix, so the state
    // read back is the state written.
    form->snapShot(&again);
    EXPECT_EQ(mainPart(again.bytes(), expected.bytes.size()), expected.bytes);
}

TEST_F(MainSnapshotTest, AMakerNamesTheDatabasesByIndexAndWithoutLayoutOnlyTheSlotsComeBack) {
    qv::TZTFileNames names;
    // One name already takes an index in the shared table, so this photo's two databases get table
    // indexes 1 and 2, not 0 and 1.
    names.getFNIndex("/elsewhere/Data.ZT");  // the table is shared: not every name is this photo's
    // The maker's callbacks map a path to a table index, map an index back to a path, and open a
    // file; the opener here always returns null.
    auto maker = [&](qv::eMode mode) {
        return std::make_unique<qv::ZTPhotoMaker>(
            0, mode, [&](const std::string& n) { return names.getFNIndex(n); },
            [&](uint32_t i) { return names.getFileName(i); },
            [](const std::string&) -> ZTFile* { return nullptr; });
    };
    std::unique_ptr<qv::ZTPhotoMaker> photo = maker(qv::phWrite);
    {
        std::unique_ptr<qv::TMainForm> form = shownForm();
        fillState(*form);
        form->snapShot(photo.get());
    }
    EXPECT_EQ(photo->fileIndexes(), (std::vector<uint32_t>{1, 2}));
    photo->restart(qv::phRead, qv::rsStart);
    uint32_t type = 0, length = 0;
    const unsigned char* data = nullptr;
    photo->setUserID(1);
    EXPECT_EQ(photo->getCurrentTypeID(), 1u);
    EXPECT_EQ(photo->getLength(), 4u);
    // In this photo a path field holds the database's local position in fileIndexes, not the path
    // text: database a is position 0.
    EXPECT_EQ(qv::loadLE32(photo->getData()), 0u);  // the first local position
    // Four reads step from the first field to type 11, the lower pair's path, whose value is local
    // position 1.
    for (int i = 0; i < 4; ++i) photo->readNextField(&type, &length, &data);
    EXPECT_EQ(type, 11u);
    EXPECT_EQ(qv::loadLE32(data), 1u);

    std::unique_ptr<qv::TMainForm> form = shownForm();
    // Splitter 2 is set to 35 before the apply; without the layout it keeps 35 instead of the
    // photo's 40.
    form->splitter(2)->setPercent(35);
    form->applySnapshot(photo.get(), false);
    qv::MainWindowModel& model = form->model();
    ASSERT_NE(model.viewState().slot(0).database, nullptr);
    ASSERT_NE(model.viewState().slot(1).database, nullptr);
    EXPECT_EQ(std::string(model.viewState().slot(1).database->getFileName()), pathOf(1));
    // With false, the second pair stays hidden and pair 0 stays active, even though the photo
    // recorded pair 2 as active.
    EXPECT_FALSE(model.secondPairShown());
    EXPECT_EQ(form->splitter(2)->Percent(), 35);
    EXPECT_EQ(model.viewState().activePair(), 0);
}

TEST_F(MainSnapshotTest, DamagedOrMissingFieldsLeaveTheLayoutReset) {
    Stream stream;
    // Each field is malformed in its own way; a reader must reject them rather than read past a
    // field's length.
    stream.field(1, {'/', 'n', 'o'});  // a path without its zero, of no database
    stream.field(2, {1});              // too short for a set ID
    stream.wordField(5, 100);          // the upper pair alone
    stream.field(6, {});               // no byte
    stream.wordField(3, 0xFFFFFFFF);
    // Dropping the last two bytes leaves the final field shorter than its stated length.
    stream.bytes.resize(stream.bytes.size() - 2);  // the last field cut short
    qv::ZTPhoto photo(qv::phRead);
    // The stream reaches the photo through a registry key, as the Size and Data values.
    qv::RegistryStore store("");
    {
        qv::Registry reg(store);
        ASSERT_EQ(reg.openKey("\\Test", true), qv::RegResult::ok);
        ASSERT_EQ(reg.writeInteger("Size", int32_t(stream.bytes.size())), qv::RegResult::ok);
        ASSERT_EQ(reg.writeBinary("Data", stream.bytes), qv::RegResult::ok);
        ASSERT_TRUE(photo.readFromRegistry(&reg));
    }
    std::unique_ptr<qv::TMainForm> form = shownForm();
    // State set before the apply, so the checks below show that the damaged photo clears it.
    form->model().viewState().setDatabase(0, databases[0].get());
    ASSERT_TRUE(form->showSecondWindow(true));
    form->applySnapshot(&photo, true);
    qv::MainWindowModel& model = form->model();
    // Nothing could be read: the slot is emptied, the second pair hidden, pair 0 made active, and
    // no file opened.
    EXPECT_EQ(model.viewState().slot(0).database, nullptr);
    EXPECT_EQ(model.viewState().slot(0).setID, 0u);
    EXPECT_EQ(model.viewState().slot(0).recordID, 0u);
    EXPECT_FALSE(model.secondPairShown());
    EXPECT_EQ(model.viewState().activePair(), 0);
    EXPECT_EQ(form->fileCache().getCount(), 0u);
}

}  // namespace
