#pragma once
// The record view's model over a database made through the engine, with the window half faked:
// the editor is a string with a caret and a selection, a line of text ends at each stored line
// break (0xB6), and the popup's list delivers its worker's posts through a headless pump.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/db_builder.h"
#include "support/fake_timers.h"
#include "support/qt/headless_pump.h"
#include "support/qt/scripted_dialogs.h"
#include "ui/record/zt_rec_view_model.h"
#include "ztdb/records/ztcache.h"

namespace qv::test {

constexpr char kBreak = char(0xB6);

class FakeMeasure : public TTextMeasure {
  public:
    int height = 13;
    int lineHeight() override { return height; }
    // No line for no text: the one line of an empty value is the view's own floor.
    int lineCount(const std::string& text, int) override {
        return text.empty() ? 0 : 1 + int(std::count(text.begin(), text.end(), kBreak));
    }
};

class FakeHost : public TRecViewHost {
  public:
    std::string text;
    int selStart = 0, selLength = 0, caret = 0;
    bool editorShown = false, readOnly = false, followable = false;
    TGridPixels editorCell, newFieldCell;
    std::string newField;
    bool newFieldShown = false;
    // Whether the view holds the focus at all, and which part.
    bool viewFocused = true;
    eFocus focus = eFocus::view;
    int focusPosts = 0;
    bool modified = false;
    bool linkEnabled = false;
    std::string caption;

    std::string editorText() const override { return text; }
    void setEditorText(const std::string& t) override {
        text = t;
        caret = int(t.size());
        selStart = caret;
        selLength = 0;
    }
    void editorSelectAll() override {
        selStart = 0;
        selLength = int(text.size());
        caret = selLength;
    }
    int editorSelStart() const override { return selLength > 0 ? selStart : caret; }
    int editorSelLength() const override { return selLength; }
    int editorLength() const override { return int(text.size()); }
    int editorCaret() const override { return caret; }
    int editorLineCount() const override {
        return 1 + int(std::count(text.begin(), text.end(), kBreak));
    }
    int editorCaretLine() const override {
        return int(std::count(text.begin(), text.begin() + caret, kBreak));
    }
    void editorGotoLine(int n) override {
        const int last = editorLineCount() - 1;
        if (n < 0 || n > last) n = last;
        int pos = 0;
        for (int line = 0; line < n; ++line) pos = int(text.find(kBreak, size_t(pos))) + 1;
        caret = pos;
        selLength = 0;
    }
    void editorInsert(const std::string& t) override {
        const int from = selLength > 0 ? selStart : caret;
        text.replace(size_t(from), size_t(selLength), t);
        caret = from + int(t.size());
        selLength = 0;
    }
    void placeEditor(bool visible, const TGridPixels& cell) override {
        editorShown = visible;
        editorCell = cell;
    }
    bool editorVisible() const override { return editorShown; }
    void setEditorLook(bool link, bool ro) override {
        followable = link;
        readOnly = ro;
    }
    bool editorReadOnly() const override { return readOnly; }
    std::string newFieldText() const override { return newField; }
    void setNewFieldText(const std::string& t) override { newField = t; }
    void placeNewField(bool visible, const TGridPixels& cell) override {
        newFieldShown = visible;
        newFieldCell = cell;
    }
    bool newFieldVisible() const override { return newFieldShown; }
    void giveFocus(eFocus target) override { focus = target; }
    bool hasFocus(eFocus target) const override { return viewFocused && focus == target; }
    void postUpdateFocus() override { ++focusPosts; }
    void editorScreenPos(int* x, int* y) const override {
        *x = editorCell.left;
        *y = editorCell.top;
    }
    void showModified(bool m) override { modified = m; }
    void setLinkEnabled(bool enabled) override { linkEnabled = enabled; }
    void setCaption(const std::string& c) override { caption = c; }
};

struct RecViewFixture : ::testing::Test {
    std::filesystem::path folder;
    std::unique_ptr<dbbuild::DbBuilder> db;
    FakeTimerService timers;
    HeadlessPump pump;
    ScriptedDialogs dialogs{[](const std::string& what) { ADD_FAILURE() << what; }};
    FakeHost host;
    FakeMeasure measure;
    ZTFileCache files;
    std::unique_ptr<TZTRecViewModel> view;
    std::vector<std::pair<uint32_t, uint32_t>> linksFollowed;
    ZTRefreshInfo batch;
    int batches = 0;
    int queryEnds = 0;  // walks of the popup's list that ended

    RecViewFixture() {
        folder = std::filesystem::temp_directory_path() /
                 ("recview_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        db = std::make_unique<dbbuild::DbBuilder>((folder / "Data").string());
        // Every right, as the window gives a database of the user's own.
        db->file().setAccess(15);
        view = std::make_unique<TZTRecViewModel>(timers, dialogs, host, measure);
        view->grid().wmSize(400, 600);
        view->OnClickLink = [this](uint32_t r, uint32_t s) { linksFollowed.emplace_back(r, s); };
        view->OnAllocRefresh = [this] {
            ++batches;
            return &batch;
        };
        view->OnFreeRefresh = [](ZTRefreshInfo*) {};
        // The popup's list hears its worker through the pump.
        view->prop().OnWindowMade = [this](TfrmPropModel& w) {
            wireList(w.list());
            w.list().grid().wmSize(200, 150);
            w.list().OnQueryEnd = [this] { ++queryEnds; };
        };
    }
    ~RecViewFixture() override {
        view.reset();
        db.reset();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    void wireList(TZTListViewModel& list) {
        list.post = [this, &list](uint32_t msg, uint32_t w, int32_t l, uint32_t gen) {
            Message m;
            m.id = msg;
            TZTListViewModel* target = &list;
            m.payload = Payload::make<std::function<void()>>(
                [target, msg, w, l, gen] { target->handleMessage(msg, w, l, gen); });
            pump.post(receiver.handle(), std::move(m));
        };
    }
    MessageReceiver receiver{pump, [](Message& m) {
                                 if (auto* f = m.payload.get<std::function<void()>>()) (*f)();
                                 return intptr_t(0);
                             }};

    ZTFile* file() { return &db->file(); }
    // A record shown through a set of its fields, so that an empty value has its row: the
    // set's fields are fixed, and a record without a value of one shows it empty.
    uint32_t showForm(const std::vector<std::pair<std::string, std::string>>& values) {
        std::vector<std::string> fields;
        std::vector<std::pair<std::string, std::string>> stored;
        for (const auto& [f, v] : values) {
            if (std::find(fields.begin(), fields.end(), f) == fields.end()) fields.push_back(f);
            if (!v.empty()) stored.emplace_back(f, v);
        }
        const uint32_t set = db->set("Form" + std::to_string(++forms), fields);
        const uint32_t id = db->record(stored, {set});
        show(id, set);
        return id;
    }
    int forms = 0;
    void show(uint32_t recordID, uint32_t setID, ZTPhoto* photo = nullptr) {
        view->reset(file(), recordID, setID, &files, file()->getFieldCache(), photo);
    }
    // The user types into the editor at its caret.
    void type(const std::string& text) {
        host.editorInsert(text);
        view->editorTextChanged();
    }
    void setEditor(const std::string& text) {
        host.editorSelectAll();
        type(text);
    }
    // The record as stored: each value's field name and text, in record order.
    std::vector<std::pair<std::string, std::string>> stored(uint32_t recordID) {
        ZTRecord r(file(), static_cast<const ZTSet*>(nullptr), file()->getFieldCache(), nullptr);
        r.read(recordID);
        r.loadAllValues();
        std::vector<std::pair<std::string, std::string>> out;
        for (uint32_t i = 0; i < r.getLoadedCount(); ++i)
            out.emplace_back(r.getFieldName(i), r.getText(i));
        return out;
    }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int r = 0; r < view->valueCount(); ++r)
            out.push_back(view->getFieldName(r) + "=" + view->getDisplayText(r));
        return out;
    }
};

}  // namespace qv::test
