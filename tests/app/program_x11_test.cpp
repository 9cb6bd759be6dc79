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
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program_process.h"
#include "platform/registry.h"
#include "platform/temp_folder.h"

namespace {

// The X window titled exactly "Quorvane" once it is mapped and viewable, or 0.
WId viewableWindow() {
    QProcess xwininfo;
    xwininfo.start(QV_XWININFO, {"-name", "Quorvane"});
    if (!xwininfo.waitForFinished(10000) || xwininfo.exitCode() != 0) return 0;
    const QString out = QString::fromUtf8(xwininfo.readAllStandardOutput());
    const QRegularExpressionMatch id = QRegularExpression("Window id: (0x[0-9a-fA-F]+)").match(out);
    if (!id.hasMatch() || !out.contains("Map State: IsViewable")) return 0;
    return WId(id.captured(1).toULongLong(nullptr, 16));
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
    // Starts it and waits for its window; false when none came.
    bool start() {
        program_ = std::make_unique<ProgramProcess>(
            std::vector<std::string>{},
            environmentWith({{"QT_QPA_PLATFORM", std::nullopt},
                             {"WAYLAND_DISPLAY", std::nullopt},
                             {"XDG_RUNTIME_DIR", folder_ / "runtime"},
                             {"QUORVANE_HOME", folder_ / "home"}}),
            folder_ / "program.err");
        if (!program_->started()) return false;
        return QTest::qWaitFor(
                   [&] { return (window_ = viewableWindow()) != 0 || !program_->running(); },
                   60000) &&
               window_ != 0;
    }
    // Ends it as the desktop would at logout; its exit code.
    std::optional<int> stop() {
        program_->kill(SIGTERM);
        return program_->wait(60000);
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

}  // namespace
