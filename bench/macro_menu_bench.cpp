// The Play menu of the macro feature, from the click to the menu shown: 200 macros (half of them
// calling others, a third with a condition on the record, every one offered by the fields of
// the current record) and 50 other top-level windows on the screen, which the offer rules list
// through the window manager's properties (run it under xvfb-run, or on a desktop).
//
// What one click does: the component makes the six macro menus afresh (the window list read,
// every macro's offer checked, same-named calls resolved), the menu is built from the model
// as the main window mirrors it, and it pops up until the platform exposed it. There is no
// peer program that offers such a menu: the figure stands against the goal of 50 ms. Beside it
// the same click with the menu made but not shown, to tell the rules from the painting.
//
// Flags besides Google Benchmark's own: --macros=200 --windows=50 --reps=5.

#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/support/benchrun.h"
#include "bench/support/qt_bench.h"
#include "dialogs/macros/dlg_macros.h"
#include "ui/controls/zt_toolbar.h"
#include "ztdb/cursors/ztatom.h"
#include "ztdb/file/ztfile.h"

namespace {

using Clock = std::chrono::steady_clock;

int gMacros = 200;
int gWindows = 50;
int gReps = 5;

struct Setup {
    std::string folder;
    std::unique_ptr<ZTFile> file;
    std::unique_ptr<qv::MCManager> manager;
    std::unique_ptr<qvbench::QtBenchServices> services;
    std::unique_ptr<qv::TdlgMacros> dlg;
    std::vector<std::unique_ptr<QWidget>> windows;
    QMenu* menu = nullptr;
};

Setup* gSetup = nullptr;

bool seed(Setup& s) {
    const std::string base = s.folder + "/Macros";
    {
        ZTFile maker(base.c_str());
        if (!maker.create(3, 30, 30)) return false;
    }
    s.file = std::make_unique<ZTFile>(base.c_str());
    if (s.file->open(3, false) != 3) return false;
    const uint32_t town = s.file->addField("Town");
    const uint32_t name = s.file->addField("Name");
    ZTAtom a(s.file.get(), 0);
    if (a.write(0, town, 1, "Paris", 0, true) != ZTAtom::kWriteCreated) return false;
    const uint32_t record = a.recordID;
    if (a.write(record, name, 1, "Ann", 0, true) < 0) return false;
    for (int i = 0; i < gMacros; ++i) {
        qv::MCMacro m(s.file.get());
        char text[32];
        std::snprintf(text, sizeof text, "Macro %03d", i);
        m.setName(text);
        m.setMenu(true);
        m.setIsSwitchTo(false);
        m.fields = {town, name};
        if (i % 3 == 0) m.setCondition("Town=\"Paris\"");
        if (i % 2 == 1) {
            std::snprintf(text, sizeof text, "Macro %03d", i - 1);
            m.macros.push_back(qv::SMACRO::make(text, 0, 0, qv::MCErec{}, qv::kTrigCall));
        }
        if (!m.rewriteSequence({{0x21, 0x07}}) || !m.write(false)) return false;
    }
    s.manager = std::make_unique<qv::MCManager>(s.folder + "/");
    s.manager->setCurrentRecordID(s.file.get(), 0, record);
    return true;
}

// One click: the menus made, the Play menu built and (shown) popped up until exposed.
double click(Setup& s, bool shown) {
    const auto start = Clock::now();
    s.dlg->fillMenus({.hasFile = true, .access = true});
    qv::mirrorMenu(s.menu, s.dlg->playMenu(), {}, {});
    if (shown) {
        s.menu->popup(QPoint(10, 10));
        for (int i = 0; i < 1000; ++i) {
            if (s.menu->windowHandle() && s.menu->windowHandle()->isExposed()) break;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    s.menu->hide();
    QApplication::processEvents();
    return ms;
}

void figure(benchmark::State& state, bool shown) {
    for (auto _ : state) {
        const double ms = click(*gSetup, shown);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["entries"] = gSetup->dlg->playMenu().count();
}

void BM_PlayMenuShown(benchmark::State& state) {
    figure(state, true);
}
void BM_PlayMenuMade(benchmark::State& state) {
    figure(state, false);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::numberFlag("macros", &gMacros, 1), qvbench::numberFlag("windows", &gWindows, 0),
         qvbench::numberFlag("reps", &gReps, 1)});
    int restCount = int(rest.size());
    QApplication app(restCount, rest.data());
    qvbench::BenchFolder folder("");
    if (!folder.ok()) return 1;
    Setup s;
    s.folder = folder.path();
    if (!seed(s)) {
        std::fprintf(stderr, "macro_menu_bench: the database could not be seeded\n");
        return 1;
    }
    s.services = std::make_unique<qvbench::QtBenchServices>(s.folder);
    s.dlg = std::make_unique<qv::TdlgMacros>(s.services->dialogs, s.folder);
    s.dlg->reset(s.manager.get());
    for (int i = 0; i < gWindows; ++i) {
        auto w = std::make_unique<QWidget>();
        w->setWindowTitle(QString("Key sink %1 - bench").arg(i));
        w->resize(120, 60);
        w->move(20 * (i % 20), 15 * (i / 20));
        w->show();
        s.windows.push_back(std::move(w));
    }
    QApplication::processEvents();
    QMenu menu;
    s.menu = &menu;
    gSetup = &s;
    std::printf("macros %d, other windows %d, platform %s\n", gMacros, gWindows,
                qPrintable(QGuiApplication::platformName()));
    benchmark::RegisterBenchmark("PlayMenu/click_to_shown", BM_PlayMenuShown)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(gReps)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("PlayMenu/made_not_shown", BM_PlayMenuMade)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(gReps)
        ->ReportAggregatesOnly(true);
    int benchArgc = restCount;
    benchmark::Initialize(&benchArgc, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    s.dlg.reset();
    s.manager.reset();
    return 0;
}
