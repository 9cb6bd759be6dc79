// The quorvane executable on a real X server (run under xvfb-run): with a display and no
// Wayland session it takes the xcb platform by itself, and its window is there for other
// programs to see; this test grabs it from its own process.

#include <gtest/gtest.h>
#include <signal.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program_process.h"
#include "platform/layout.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "platform/temp_folder.h"
#include "settings/zt_reg_file.h"
#include "support/db_builder.h"
#include "support/dbcheck.h"
#include "ztdb/records/ztname.h"
#include "ztdb/records/ztrecord.h"

namespace {

bool windowExists(WId window) {
    if (window == 0) return false;
    QProcess xwininfo;
    xwininfo.start(QV_XWININFO, {"-id", QString::number(window)});
    return xwininfo.waitForFinished(10000) && xwininfo.exitCode() == 0;
}

// The X window titled exactly `title` once it is mapped and viewable, or 0. Other windows of
// that title may stand unmapped beside it (an in-process program's group leader, for one).
// The name is checked again with the window's state: a window of an ended program can still be
// listed while the server tears it down, and its id then passes to a window of the next one.
WId viewableWindow(const QString& title = "Quorvane") {
    auto viewable = [&title](const QStringList& select) -> WId {
        QProcess xwininfo;
        xwininfo.start(QV_XWININFO, select);
        if (!xwininfo.waitForFinished(10000) || xwininfo.exitCode() != 0) return 0;
        const QString out = QString::fromUtf8(xwininfo.readAllStandardOutput());
        const QRegularExpressionMatch id =
            QRegularExpression("Window id: (0x[0-9a-fA-F]+) \"(.*)\"").match(out);
        if (!id.hasMatch() || !out.contains("Map State: IsViewable")) return 0;
        // xwininfo shows the UTF-8 name, to which Qt adds the program's name when the title
        // does not end with it.
        const QString name = id.captured(2);
        if (name != title && name != title + QString::fromUtf8(" \u2014 Quorvane")) return 0;
        return WId(id.captured(1).toULongLong(nullptr, 16));
    };
    if (WId first = viewable({"-name", title})) return first;
    // The first of that name was not the one: each top-level window of the name in turn.
    QProcess tree;
    tree.start(QV_XWININFO, {"-root", "-tree"});
    if (!tree.waitForFinished(10000) || tree.exitCode() != 0) return 0;
    const QRegularExpression named("(0x[0-9a-fA-F]+) \"" + QRegularExpression::escape(title) +
                                   "\":");
    const QString out = QString::fromUtf8(tree.readAllStandardOutput());
    for (auto it = named.globalMatch(out); it.hasNext();)
        if (WId window = viewable({"-id", it.next().captured(1)})) return window;
    return 0;
}

TEST(ProgramX11Test, TakesXcbByItselfAndShowsItsWindowToOtherPrograms) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder folder;
    std::filesystem::create_directory(folder / "runtime");
    std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
    ProgramProcess program({},
                           environmentWith({{"QT_QPA_PLATFORM", std::nullopt},
                                            {"WAYLAND_DISPLAY", std::nullopt},
                                            {"XDG_RUNTIME_DIR", folder / "runtime"},
                                            {"QUORVANE_HOME", folder / "home"}}),
                           folder / "program.err");
    ASSERT_TRUE(program.started());

    WId window = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (window = viewableWindow()) != 0 || !program.running(); }, 60000))
        << program.errors();
    ASSERT_NE(window, 0u) << program.errors();
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 100);
    EXPECT_GT(image.height(), 100);

    program.kill(SIGTERM);
    EXPECT_EQ(program.wait(60000), 0) << program.errors();
}

// A Quorvane started on the X server with a settings folder of the test's, and its window once
// it is viewable.
class StartedX11 {
  public:
    explicit StartedX11(TempFolder& folder) : folder_(folder) {
        std::filesystem::create_directories(folder / "runtime");
        std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(folder / "home");
    }
    std::string storePath() const { return folder_ / "home/registry"; }
    std::vector<std::string> environment() const {
        return environmentWith({{"QT_QPA_PLATFORM", std::nullopt},
                                {"WAYLAND_DISPLAY", std::nullopt},
                                {"XDG_RUNTIME_DIR", folder_ / "runtime"},
                                {"QUORVANE_HOME", folder_ / "home"}});
    }
    // Starts it with the arguments; false when it did not start.
    bool launch(const std::vector<std::string>& args = {}) {
        program_ = std::make_unique<ProgramProcess>(args, environment(), folder_ / "program.err");
        return program_->started();
    }
    // Starts it and waits for its window with that title; false when none came.
    bool start(const std::vector<std::string>& args = {}, const QString& title = "Quorvane") {
        return launch(args) && (window_ = waitForWindow(title)) != 0;
    }
    // The viewable window with that title, once there (0 when it did not come or the program
    // ended).
    WId waitForWindow(const QString& title) {
        WId window = 0;
        (void)QTest::qWaitFor(
            [&] { return (window = viewableWindow(title)) != 0 || !program_->running(); }, 60000);
        return window;
    }
    WId window() const { return window_; }
    ProgramProcess& process() { return *program_; }
    // Ends it as the desktop would at logout; its exit code.
    // The server takes the ended program's windows down a moment later; the next start waits
    // for that, so that no id of them is read as the new program's.
    std::optional<int> stop() {
        program_->kill(SIGTERM);
        const std::optional<int> code = program_->wait(60000);
        (void)QTest::qWaitFor([&] { return !windowExists(window_); }, 10000);
        return code;
    }
    std::string errors() const { return program_ ? program_->errors() : ""; }
    // xwininfo's figures of the window: "Absolute upper-left X" and so on.
    std::map<std::string, int> geometry() const {
        QProcess xwininfo;
        xwininfo.start(QV_XWININFO, {"-id", QString::number(window_)});
        std::map<std::string, int> figures;
        if (!xwininfo.waitForFinished(10000)) return figures;
        const QString out = QString::fromUtf8(xwininfo.readAllStandardOutput());
        for (const char* name :
             {"Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"}) {
            const QRegularExpressionMatch m =
                QRegularExpression(QString("%1:\\s+(-?\\d+)").arg(name)).match(out);
            if (m.hasMatch()) figures[name] = m.captured(1).toInt();
        }
        return figures;
    }

  private:
    TempFolder& folder_;
    std::unique_ptr<ProgramProcess> program_;
    WId window_ = 0;
};

int32_t storedInteger(const std::string& storePath, const std::string& key,
                      const std::string& name) {
    qv::RegistryStore store(storePath);
    qv::Registry reg(store);
    int32_t value = -1;
    if (reg.openKey(key, false) != qv::RegResult::ok ||
        reg.readInteger(name, &value) != qv::RegResult::ok)
        return -1;
    return value;
}

const std::string kSettings = "\\Software\\Quorvane\\6.0\\Settings";

TEST(ProgramX11Test, OpensAtTheStoredPlacementAndKeepsItWhenEnded) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder folder;
    StartedX11 program(folder);
    ASSERT_TRUE(program.start()) << program.errors();
    // Without settings: the middle 90 % of the 1024 x 768 screen.
    EXPECT_EQ(program.geometry(), (std::map<std::string, int>{{"Absolute upper-left X", 51},
                                                              {"Absolute upper-left Y", 38},
                                                              {"Width", 922},
                                                              {"Height", 691}}));
    EXPECT_EQ(program.stop(), 0) << program.errors();
    EXPECT_EQ(storedInteger(program.storePath(), kSettings, "Validity"), 1);
    {
        qv::RegistryStore store(program.storePath());
        qv::Registry reg(store);
        ASSERT_EQ(reg.openKey(kSettings, true), qv::RegResult::ok);
        for (auto [name, value] : std::vector<std::pair<const char*, int32_t>>{{"WinState", 0},
                                                                               {"Left", 100},
                                                                               {"Top", 80},
                                                                               {"Width", 900},
                                                                               {"Height", 600},
                                                                               {"Splitter1", 250}})
            ASSERT_EQ(reg.writeInteger(name, value), qv::RegResult::ok);
    }
    ASSERT_TRUE(program.start()) << program.errors();
    EXPECT_EQ(program.geometry(), (std::map<std::string, int>{{"Absolute upper-left X", 100},
                                                              {"Absolute upper-left Y", 80},
                                                              {"Width", 900},
                                                              {"Height", 600}}));
    EXPECT_EQ(program.stop(), 0) << program.errors();
    EXPECT_EQ(storedInteger(program.storePath(), kSettings, "Validity"), 1);
    EXPECT_EQ(storedInteger(program.storePath(), kSettings, "Width"), 900);
    EXPECT_EQ(storedInteger(program.storePath(), kSettings, "Splitter1"), 250);
}

// A key held on the X server (through XTest) for as long as this lives.
class HeldKey {
  public:
    explicit HeldKey(const char* name) : name_(name) { held_ = xdotool("keydown"); }
    ~HeldKey() {
        if (held_) xdotool("keyup");
    }
    bool held() const { return held_; }

  private:
    bool xdotool(const char* what) {
        QProcess p;
        p.start(QV_XDOTOOL, {what, name_});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }
    QString name_;
    bool held_ = false;
};

TEST(ProgramX11Test, CtrlOrAltHeldAtStartClearsTheirStoredSettings) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    const std::vector<std::string> seven = {"Session",     "Bookmarks",       "Settings", "Files",
                                            "Preferences", "Printer\\Labels", "LastFiles"};
    struct Case {
        const char* key;
        std::vector<std::string> cleared;
    } cases[] = {
        {"ctrl", {"Session"}},
        {"alt", {"Bookmarks", "Settings", "Files", "Preferences", "Printer\\Labels", "LastFiles"}},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        StartedX11 program(folder);
        {
            qv::RegistryStore store(program.storePath());
            qv::Registry reg(store);
            for (const std::string& key : seven) {
                ASSERT_EQ(reg.openKey("\\Software\\Quorvane\\6.0\\" + key, true),
                          qv::RegResult::ok);
                ASSERT_EQ(reg.writeInteger("mark", 1), qv::RegResult::ok);
            }
        }
        {
            HeldKey held(c.key);
            ASSERT_TRUE(held.held());
            ASSERT_TRUE(program.start()) << program.errors();
        }
        EXPECT_EQ(program.stop(), 0) << program.errors();
        // The window writes its own settings again at the end: the marks tell what went.
        std::vector<std::string> cleared;
        qv::RegistryStore store(program.storePath());
        qv::Registry reg(store);
        for (const std::string& key : seven) {
            if (reg.openKey("\\Software\\Quorvane\\6.0\\" + key, false) != qv::RegResult::ok ||
                !reg.valueExists("mark"))
                cleared.push_back(key);
        }
        EXPECT_EQ(cleared, c.cleared) << c.key;
    }
}

// A database of two sets and a few records, made through the engine at base (no extension).
std::string makeDatabase(const std::string& base) {
    std::filesystem::create_directories(std::filesystem::path(base).parent_path());
    dbbuild::DbBuilder db(base);
    const uint32_t people = db.set("People", {"Name"});
    const uint32_t places = db.set("Places", {"Town"});
    db.record({{"Name", "Ann"}}, {people});
    db.record({{"Name", "Bob"}}, {people});
    db.record({{"Town", "Rome"}}, {places});
    EXPECT_TRUE(db.ok()) << db.error();
    return base + ".ZT";
}

bool hasKey(const std::string& storePath, const std::string& key) {
    qv::RegistryStore store(storePath);
    qv::Registry reg(store);
    return reg.keyExists(key);
}

TEST(ProgramX11Test, ACommandLineDatabaseTitlesTheWindowAndGetsItsRecord) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder folder;
    StartedX11 program(folder);
    const std::string data = makeDatabase(folder / "db/Data");
    ASSERT_TRUE(program.start({data}, "Quorvane - Data.ZT")) << program.errors();
    const std::string key = std::string(qv::kFilesKey) + "\\" +
                            std::filesystem::canonical(folder / "db").string() + "/Data";
    EXPECT_TRUE(hasKey(program.storePath(), key)) << key;
    EXPECT_EQ(program.stop(), 0) << program.errors();
}

TEST(ProgramX11Test, ALaterStartHandsItsDatabaseToTheFirstWindow) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder folder;
    StartedX11 first(folder);
    ASSERT_TRUE(first.start()) << first.errors();
    const std::string other = makeDatabase(folder / "db/Other");
    ProgramProcess later({other}, first.environment(), folder / "later.err");
    ASSERT_TRUE(later.started());
    EXPECT_EQ(later.wait(60000), 0) << later.errors();
    // The first window shows it (the later start ended only once the first had opened it).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return viewableWindow("Quorvane - Other.ZT") == first.window(); }, 30000))
        << first.errors();
    qv::RegistryStore store(first.storePath());
    EXPECT_EQ(qv::readStartFile(store), "");
    EXPECT_EQ(first.stop(), 0) << first.errors();
}

// The desktop ends the program while a box waits for an answer: the box goes as if dismissed,
// and the window closes as the user's close would, writing its settings.
TEST(ProgramX11Test, AStopSignalWhileABoxShowsEndsItThroughItsClose) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder folder;
    StartedX11 program(folder);
    const std::string data = makeDatabase(folder / "db/Data");
    ASSERT_TRUE(program.start({data}, "Quorvane - Data.ZT")) << program.errors();
    // Handed the same database again, the window says that it is open already.
    ProgramProcess later({data}, program.environment(), folder / "later.err");
    ASSERT_TRUE(later.started());
    EXPECT_EQ(later.wait(60000), 0) << later.errors();
    // The desktop adds the program's title to a box's caption.
    ASSERT_NE(program.waitForWindow(QString::fromUtf8("Warning \u2014 Quorvane - Data.ZT")), 0u)
        << program.errors();
    EXPECT_EQ(storedInteger(program.storePath(), kSettings, "Validity"), -1);

    const auto signalled = std::chrono::steady_clock::now();
    program.process().kill(SIGTERM);
    EXPECT_EQ(program.process().wait(60000), 0) << program.errors();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
    EXPECT_EQ(storedInteger(program.storePath(), kSettings, "Validity"), 1);
}

bool xdotool(const QStringList& arguments) {
    QProcess p;
    p.start(QV_XDOTOOL, arguments);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

TEST(ProgramX11Test, KilledSoonAfterAnOpenTheNextStartAsksForMaintenance) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder folder;
    StartedX11 program(folder);
    const std::string data = makeDatabase(folder / "db/Data");
    const std::string key = qv::TZTRegFile::keyOf(data);
    ASSERT_TRUE(program.launch({data}));
    // Opened: marked until it has stayed open for 10 seconds. Killed before that, it stays so.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return storedInteger(program.storePath(), key, "FileFlags") == 3 ||
                   !program.process().running();
        },
        60000));
    program.process().kill(SIGKILL);
    EXPECT_EQ(program.process().wait(60000), 128 + SIGKILL);
    ASSERT_EQ(storedInteger(program.storePath(), key, "FileFlags"), 3)
        << "killed later than 10 s after the open";

    // The next start asks whether to run maintenance: a box captioned "Warning" comes up before
    // the database shows. Cancel leaves the database open with its marks cleared, as only the
    // question about a database not closed correctly does (the offscreen tests read its text).
    ASSERT_TRUE(program.launch({data}));
    const WId box = program.waitForWindow(
        QString::fromStdString(qv::defaultLayout("MainForm.ztr").line("memoFrame", 1)));
    ASSERT_NE(box, 0u) << program.errors();
    EXPECT_EQ(viewableWindow("Quorvane - Data.ZT"), 0u);
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", QString::number(box)}));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_NE(program.waitForWindow("Quorvane - Data.ZT"), 0u) << program.errors();
    EXPECT_EQ(storedInteger(program.storePath(), key, "FileFlags"), -1);
    EXPECT_EQ(program.stop(), 0) << program.errors();
}

}  // namespace

namespace {

// Each People member's Phone and Tel values, by record.
using PhoneAndTel = std::pair<std::vector<std::string>, std::vector<std::string>>;
std::map<uint32_t, PhoneAndTel> phoneAndTel(ZTFile& file, const std::vector<uint32_t>& ids) {
    const uint32_t phone = file.findField("Phone"), tel = file.findField("Tel");
    std::map<uint32_t, PhoneAndTel> out;
    for (uint32_t id : ids) {
        ZTRecord rec(&file, nullptr, file.getFieldCache(), nullptr);
        rec.read(id, false, false, true);
        rec.loadAllValues();
        PhoneAndTel& values = out[id];
        for (uint32_t k = 0; k < rec.getLoadedCount(); ++k) {
            const std::string text(rec.getText(k), rec.getTextLength(k));
            if (rec.getTypeID(k) == phone) values.first.push_back(text);
            if (tel != 0 && rec.getTypeID(k) == tel) values.second.push_back(text);
        }
    }
    return out;
}

std::vector<std::string> setFields(ZTFile& file, uint32_t setID) {
    ZTSetDef def(&file, file.getFieldCache());
    def.read(setID);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < def.getFieldCount(); ++i) out.emplace_back(def.getFieldName(i));
    return out;
}

// Whether the status bar of the program's window (at its first placement) shows a job's entry:
// its progress is drawn in pure blue, which nothing else in the window is.
bool jobEntryShown() {
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    for (int x = 260; x < 700 && x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, 716);
        if (c.blue() > 200 && c.red() < 60 && c.green() < 60) return true;
    }
    return false;
}

// In the program's window: People opened from the tree, the second row's Phone cell clicked,
// Record > Field properties, "Tel" typed over the name for the current set, OK. The program under
// test may be slow: each step waits.
void renamePhoneToTel(WId window) {
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", QString::number(window)}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    QTest::qWait(3000);  // the list fills
    ASSERT_TRUE(xdotool({"mousemove", "420", "187", "click", "1"}));
    QTest::qWait(1000);
    ASSERT_TRUE(xdotool({"key", "alt+r"}));
    QTest::qWait(1000);
    ASSERT_TRUE(xdotool({"key", "f"}));
    QTest::qWait(3000);  // the form shows, its name selected
    ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "40", "Tel"}));
    QTest::qWait(500);
    ASSERT_TRUE(xdotool({"key", "alt+s"}));
    QTest::qWait(1000);
    ASSERT_TRUE(xdotool({"key", "Return"}));
}

}  // namespace

// The program killed while its job moves a set's values into a new field: every member's value
// is in exactly one of the two fields, the set lists the old field until all were moved, and the
// files are sound. (Renaming again to finish is the job tests' part.)
TEST(ProgramKillX11Test, KilledInTheMiddleOfARenameForASetItLosesNoValue) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    TempFolder folder;
    StartedX11 program(folder);
    std::filesystem::create_directories(folder / "db");
    const std::string base = folder / "db/Contacts";
    constexpr int kMembers = 20000;
    uint32_t people = 0;
    std::vector<uint32_t> ids;
    {
        dbbuild::DbBuilder db(base);
        people = db.set("People", {"Name", "Phone"});
        EXPECT_TRUE(db.file().lock(false));
        for (int i = 0; i < kMembers; ++i)
            ids.push_back(
                db.record({{"Name", "p" + std::to_string(i)}, {"Phone", "01 " + std::to_string(i)}},
                          {people}));
        EXPECT_TRUE(db.file().unlock());
        ASSERT_TRUE(db.ok()) << db.error();
    }
    auto phoneOf = [&](size_t i) { return "01 " + std::to_string(i); };
    const std::string title = "Quorvane - Contacts.ZT";

    ASSERT_TRUE(program.start({base + ".ZT"}, QString::fromStdString(title))) << program.errors();
    ASSERT_NO_FATAL_FAILURE(renamePhoneToTel(program.window()));
    // Killed while the job's entry shows in the status bar, once its walk is under way.
    EXPECT_TRUE(QTest::qWaitFor(jobEntryShown, 30000));
    QTest::qWait(2500);
    program.process().kill(SIGKILL);
    ASSERT_EQ(program.process().wait(60000), 128 + SIGKILL);

    size_t moved = 0;
    {
        ZTFile file(base.c_str());
        ASSERT_NE(file.open(kOpenTables | kOpenUsable, false) & kOpenTables, 0u);
        // Renamed for the set: a new field beside the old one.
        ASSERT_NE(file.findField("Phone"), 0u);
        ASSERT_NE(file.findField("Tel"), 0u);
        const auto values = phoneAndTel(file, ids);
        for (size_t i = 0; i < ids.size(); ++i) {
            const PhoneAndTel& v = values.at(ids[i]);
            const std::vector<std::string> one{phoneOf(i)};
            if (v.first.empty() && v.second == one)
                ++moved;
            else
                ASSERT_TRUE(v.first == one && v.second.empty()) << "record " << ids[i];
        }
        // The old field leaves the set's list only once every member was moved.
        const std::vector<std::string> fields = setFields(file, people);
        if (moved < ids.size()) {
            EXPECT_NE(std::find(fields.begin(), fields.end(), "Phone"), fields.end());
        }
        file.close();
    }
    std::cout << "killed with " << moved << " of " << ids.size() << " members moved\n";
    const dbcheck::Report report = dbcheck::checkDatabase(base);
    EXPECT_TRUE(report.sound()) << report.text();
}
