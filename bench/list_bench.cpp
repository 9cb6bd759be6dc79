// The list view (the engine's list and our grid), offscreen at 1024 x 768, on the seeded
// database of bench/support/benchdb.h (one set holding every record, five columns), against a
// QTableView over a QSqlQueryModel on SQLite (Qt's driver) holding the same rows: one per row of
// our list, each column's text with its engine key, an index on each sorted key. Both windows
// use the application's font. Before any timing both first pages must show the same records in
// the same order, sorted by the first and by the second column.
//
// A page is painted when every visible row has its data and a synchronous repaint returned.
//
//   reset     the view reset on the set, to its first painted page  vs  setQuery ordered by key 0
//   pagedown  one Page Down, painted (median and worst of 50)        vs  the same key in the table
//   jump      the scroll bar's thumb to the middle                   vs  the middle row of the
//                                                                        sort order found (OFFSET
//                                                                        half the rows), then a
//                                                                        query from it
//   resort    a click on the second column's title                   vs  a query ordered by key 1
//   search    "Olav" in the first search edit                        vs  a key range on key 0
//
// Times are milliseconds (medians over the repetitions); the ratio is the peer's time over ours,
// above 1 when we are faster. Each side opens its database once for every figure (our handle,
// the peer's connection), as a user's open database stays open between interactions; each
// figure makes its window anew.
//
// Flags besides Google Benchmark's own: --records=1000000 --reps=5 --dir=PATH (the databases
// are built there once and kept; without it they go to a temporary folder removed at the end).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/benchdb.h"
#include "bench/support/benchrun.h"
#include "platform/ansi_text.h"
#include "platform/launcher.h"
#include "platform/registry.h"
#include "platform_qt/app_context.h"
#include "platform_qt/application.h"
#include "platform_qt/qt_clipboard.h"
#include "platform_qt/qt_dialogs.h"
#include "platform_qt/qt_key_state.h"
#include "platform_qt/qt_message_pump.h"
#include "platform_qt/qt_printers.h"
#include "platform_qt/qt_timers.h"
#include "platform_qt/qt_user_activity.h"
#include "ui/list/zt_list_view.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/search/ztlist.h"

namespace {

using Clock = std::chrono::steady_clock;
using qvbench::BenchGenerator;
using qvbench::BenchOptions;

constexpr int kColumns = 5;
constexpr int kWidth = 1024, kHeight = 768;
constexpr int kPageSteps = 50;
const char* const kSearch = "Olav";
const char* const kSearchEnd = "Olaw";

std::string gDir;
BenchOptions gOptions;
int gReps = 5;
qv::AppContext* gContext = nullptr;
ZTFile* gFile = nullptr;  // our database, open for every figure as the peer's connection is
std::map<std::string, std::vector<double>> gMs;  // by "figure/engine"

BenchOptions options() {
    BenchOptions o = gOptions;
    o.sets = 1;  // every record in the set the list shows
    o.presence = 1.0;
    o.multiValued = 0.0;
    o.links = 0.0;
    return o;
}

const BenchGenerator& generator() {
    static const BenchGenerator gen(options());
    return gen;
}

std::string base() {
    return gDir + "/list" + std::to_string(gOptions.records);
}

// The shown fields: the set's name field and four more.
uint32_t column(int i) {
    return generator().fieldID(uint32_t(i));
}

bool exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    std::fprintf(stderr, "sqlite: %s\n", message ? message : "?");
    sqlite3_free(message);
    return false;
}

// Our database and SQLite's table of the list's rows, built unless a previous run left them.
bool prepare() {
    const BenchGenerator& gen = generator();
    const std::string wanted =
        std::to_string(gOptions.seed) + " " + std::to_string(gOptions.records) + " list 1";
    if (qvbench::builtAlready(gDir, wanted, "list.stamp")) return true;
    qvbench::removeDatabaseFiles(base());
    std::string error;
    if (!qvbench::writeBenchDatabase(gen, base(), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open((base() + ".sqlite").c_str(), &db) != SQLITE_OK) return false;
    std::string create = "CREATE TABLE listrows(record INTEGER";
    for (int c = 0; c < kColumns; ++c)
        create += ", c" + std::to_string(c) + " TEXT, k" + std::to_string(c) + " BLOB";
    create += ")";
    bool ok = exec(db, create) && exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    std::string sql = "INSERT INTO listrows VALUES(?";
    for (int c = 0; c < 2 * kColumns; ++c) sql += ",?";
    sql += ")";
    ok = ok && sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK;
    for (uint32_t i = 0; ok && i < gOptions.records; ++i) {
        const qvbench::BenchRecord rec = gen.record(i);
        sqlite3_bind_int64(insert, 1, rec.id);
        for (int c = 0; c < kColumns; ++c) {
            std::string text;
            for (const qvbench::BenchValue& v : rec.values)
                if (v.field == uint32_t(c) && v.position == 1) text = v.text;
            const std::string shown = qv::ansiToUtf8(text);
            const std::string key = qvbench::benchKey(text);
            sqlite3_bind_text(insert, 2 + 2 * c, shown.c_str(), int(shown.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 3 + 2 * c, key.data(), int(key.size()), SQLITE_TRANSIENT);
        }
        ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    ok = ok && exec(db, "COMMIT") && exec(db, "CREATE INDEX listrows_k0 ON listrows(k0, record)") &&
         exec(db, "CREATE INDEX listrows_k1 ON listrows(k1, record)") && exec(db, "ANALYZE");
    sqlite3_close(db);
    if (ok) qvbench::noteBuilt(gDir, wanted, "list.stamp");
    return ok;
}

// Shows a window and waits until the platform exposed it: before that a repaint paints nothing.
void showExposed(QWidget& window) {
    window.show();
    for (int i = 0; i < 1000; ++i) {
        if (window.windowHandle() && window.windowHandle()->isExposed()) return;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Counts the paints a widget gets (QV_BENCH_DEBUG=1 prints them), to see that a repaint painted.
struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

// The process's processor time (every thread: the list's worker too), seconds.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// When an interaction began: the wall clock and the processor time.
struct Stamp {
    Clock::time_point wall = Clock::now();
    double cpu = processCpuSeconds();
};

std::map<std::string, std::vector<double>> gCpuMs;  // by "figure/engine"

void noteMs(benchmark::State& state, const std::string& name, const Stamp& t0) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0.wall).count();
    gMs[name].push_back(ms);
    gCpuMs[name].push_back((processCpuSeconds() - t0.cpu) * 1000.0);
    state.counters["ms"] = ms;
}

// ---- ours ----

struct OurList {
    ZTFile& file = *gFile;
    ZTSet fields;
    QWidget window;
    qv::TZTListView* view = nullptr;
    int queryEnds = 0;
    PaintCounter paints;

    explicit OurList(benchmark::State& state) {
        if (!file.isOpen()) state.SkipWithError("not open");
        fields.init(&file, generator().setID(0));
        for (int c = 0; c < kColumns; ++c) fields.insert(column(c), uint32_t(c));
        window.resize(kWidth, kHeight);
        view = new qv::TZTListView(*gContext, &window);
        view->resize(kWidth, kHeight);
        view->model().OnQueryEnd = [this] { ++queryEnds; };
        showExposed(window);
        view->grid()->viewport()->installEventFilter(&paints);
        // The gray hint's resets: none of them should count.
        for (int i = 0; i < 12; ++i)
            view->model().reset(nullptr, 0, nullptr, nullptr, false, 0, false, false);
    }
    ~OurList() {
        // The view's lists go with it; the database stays open for the next figure.
        delete view;
    }
    qv::TZTListViewModel& m() { return view->model(); }
    // Every visible row has its data.
    bool pageReady() {
        qv::TZTListViewModel& v = m();
        if (!v.isValid() || v.isWaiting()) return false;
        ZTList* list = v.getList();
        const qv::TListGridModel& g = v.grid();
        // The rows the client area has room for, whether the grid holds them yet or not.
        int room = g.getClientHeight();
        for (int r = 0; r < g.getFixedRows(); ++r) room -= g.getRowHeight(r) + g.getGridLineWidth();
        const int fit = room / (g.getDefaultRowHeight() + g.getGridLineWidth());
        for (int r = g.getTopRow(); r < g.getTopRow() + fit; ++r) {
            const int state = list->getRowState(v.listRow(r));
            if (state == ZTSearch::kRowNotLoaded) return false;
            if (r >= g.getRowCount() && state != ZTSearch::kRowBeyondEnd) return false;
        }
        return true;
    }
    bool paintPage() {
        // The worker's posts are handled as they come, as the event loop would; no paint runs
        // before the rows are there but those the event loop itself does while waiting.
        const auto until = Clock::now() + std::chrono::seconds(60);
        QTimer wake;  // a condition nobody signals is looked at again soon
        wake.start(5);
        for (;;) {
            gContext->pump.dispatch(SIZE_MAX);
            if (pageReady()) break;
            if (Clock::now() > until) return false;
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const auto p0 = Clock::now();
        view->repaintNow();
        if (getenv("QV_BENCH_DEBUG"))
            std::fprintf(stderr, "paint %.2f ms\n",
                         std::chrono::duration<double, std::milli>(Clock::now() - p0).count());
        if (getenv("QV_BENCH_DEBUG"))
            std::fprintf(stderr, "ours top %d row %d rows %d first %d list %d..%d painted %d\n",
                         m().grid().getTopRow(), m().grid().getRow(), m().grid().getRowCount(),
                         m().getFirstRow(), m().getList()->getFirstRow(),
                         m().getList()->getLastRow(), paints.count);
        return true;
    }
    bool reset() {
        m().reset(&file, &fields, file.getFieldCache(), nullptr, false, 0, nullptr, true, false);
        return paintPage();
    }
    std::vector<uint32_t> shownRecords() {
        std::vector<uint32_t> ids;
        const qv::TListGridModel& g = m().grid();
        for (int r = g.getTopRow(); r < g.getTopRow() + g.visibleRowCount(); ++r)
            if (r < g.getRowCount()) ids.push_back(m().getList()->getRecordID(m().listRow(r)));
        return ids;
    }
};

// ---- the peer ----

struct PeerList {
    QSqlQueryModel model;
    QTableView table;

    PeerList() {
        table.resize(kWidth, kHeight);
        table.verticalHeader()->setDefaultSectionSize(QFontMetrics(table.font()).height() + 6);
        table.setModel(&model);
        showExposed(table);
        table.viewport()->installEventFilter(&paints);
    }
    PaintCounter paints;
    bool query(const QString& where, const QString& order, const QByteArray& key = {},
               const QByteArray& keyEnd = {}) {
        QSqlQuery q(QSqlDatabase::database("peer"));
        q.setForwardOnly(false);
        QString sql = "SELECT record, c0, c1, c2, c3, c4 FROM listrows";
        if (!where.isEmpty()) sql += " WHERE " + where;
        sql += " ORDER BY " + order;
        if (!q.prepare(sql)) return false;
        if (!key.isEmpty()) q.addBindValue(key);
        if (!keyEnd.isEmpty()) q.addBindValue(keyEnd);
        if (!q.exec()) return false;
        model.setQuery(std::move(q));
        table.setColumnHidden(0, true);
        table.scrollToTop();
        table.viewport()->repaint();
        return !model.lastError().isValid();
    }
    std::vector<uint32_t> shownRecords() {
        std::vector<uint32_t> ids;
        const int first = table.rowAt(0);
        const int last = table.rowAt(table.viewport()->height() - 1);
        for (int r = first; r >= 0 && r <= (last < 0 ? model.rowCount() - 1 : last); ++r)
            ids.push_back(model.data(model.index(r, 0)).toUInt());
        return ids;
    }
    void pageDown() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(&table, &press);
        table.viewport()->repaint();
        if (getenv("QV_BENCH_DEBUG"))
            std::fprintf(stderr, "peer top %d current %d painted %d\n", table.rowAt(0),
                         table.currentIndex().row(), paints.count);
    }
};

QByteArray keyOf(const std::string& key) {
    return QByteArray(key.data(), qsizetype(key.size()));
}

// Both first pages show the same records, by the first and by the second column.
bool checkPages(OurList& ours, PeerList& peer) {
    if (!ours.reset() || !peer.query({}, "k0, record")) return false;
    std::vector<uint32_t> a = ours.shownRecords(), b = peer.shownRecords();
    const size_t n = std::min(a.size(), b.size());
    if (n < 10 || !std::equal(a.begin(), a.begin() + long(n), b.begin())) {
        std::fprintf(stderr, "the first pages by the first column differ\n");
        return false;
    }
    ours.m().mouseDown(1, ours.m().titleRow(), false);
    if (!ours.paintPage() || !peer.query({}, "k1, record")) return false;
    a = ours.shownRecords();
    b = peer.shownRecords();
    if (!std::equal(a.begin(), a.begin() + long(std::min(a.size(), b.size())), b.begin())) {
        std::fprintf(stderr, "the first pages by the second column differ\n");
        return false;
    }
    return true;
}

bool gChecked = false;

// ---- figures ----

void resetOurs(benchmark::State& state) {
    OurList ours(state);
    if (!gChecked) {
        PeerList peer;
        gChecked = checkPages(ours, peer);
        if (!gChecked) state.SkipWithError("the first pages differ");
    }
    (void)ours.reset();  // warm
    for (auto _ : state) {
        ours.m().reset(nullptr, 0, nullptr, nullptr, false, 0, false, false);
        ours.m().emptyCache();
        const Stamp t0;
        if (!ours.reset()) state.SkipWithError("no page");
        noteMs(state, "reset/quorvane", t0);
    }
}

void resetPeer(benchmark::State& state) {
    PeerList peer;
    (void)peer.query({}, "k0, record");
    for (auto _ : state) {
        peer.model.clear();
        const Stamp t0;
        if (!peer.query({}, "k0, record")) state.SkipWithError("query failed");
        noteMs(state, "reset/sqlite", t0);
    }
}

void pageOurs(benchmark::State& state) {
    OurList ours(state);
    for (auto _ : state) {
        if (!ours.reset()) state.SkipWithError("no page");
        for (int i = 0; i < kPageSteps; ++i) {
            const Stamp t0;
            ours.m().grid().pageDown();
            if (!ours.paintPage()) state.SkipWithError("no page");
            noteMs(state, "pagedown/quorvane", t0);
        }
    }
}

void pagePeer(benchmark::State& state) {
    PeerList peer;
    for (auto _ : state) {
        (void)peer.query({}, "k0, record");
        for (int i = 0; i < kPageSteps; ++i) {
            const Stamp t0;
            peer.pageDown();
            noteMs(state, "pagedown/sqlite", t0);
        }
    }
}

void jumpOurs(benchmark::State& state) {
    OurList ours(state);
    for (auto _ : state) {
        if (!ours.reset()) state.SkipWithError("no page");
        const Stamp t0;
        ours.m().scrollTo(qv::TZTListViewModel::kScrollMax / 2);
        if (!ours.paintPage()) state.SkipWithError("no page");
        noteMs(state, "jump/quorvane", t0);
    }
}

void jumpPeer(benchmark::State& state) {
    PeerList peer;
    // As our jump does, the middle of the sort order is found inside the timing.
    const QString middle =
        "(k0, record) >= (SELECT k0, record FROM listrows ORDER BY k0, record "
        "LIMIT 1 OFFSET " +
        QString::number(gOptions.records / 2) + ")";
    for (auto _ : state) {
        (void)peer.query({}, "k0, record");
        const Stamp t0;
        if (!peer.query(middle, "k0, record")) state.SkipWithError("query failed");
        noteMs(state, "jump/sqlite", t0);
    }
}

void resortOurs(benchmark::State& state) {
    OurList ours(state);
    for (auto _ : state) {
        if (!ours.reset()) state.SkipWithError("no page");
        const Stamp t0;
        ours.m().mouseDown(1, ours.m().titleRow(), false);
        if (!ours.paintPage()) state.SkipWithError("no page");
        noteMs(state, "resort/quorvane", t0);
    }
}

void resortPeer(benchmark::State& state) {
    PeerList peer;
    for (auto _ : state) {
        (void)peer.query({}, "k0, record");
        const Stamp t0;
        if (!peer.query({}, "k1, record")) state.SkipWithError("query failed");
        noteMs(state, "resort/sqlite", t0);
    }
}

void searchOurs(benchmark::State& state) {
    OurList ours(state);
    for (auto _ : state) {
        if (!ours.reset()) state.SkipWithError("no page");
        const Stamp t0;
        ours.m().setSearch(0, kSearch);
        if (!ours.paintPage()) state.SkipWithError("no page");
        noteMs(state, "search/quorvane", t0);
    }
}

void searchPeer(benchmark::State& state) {
    PeerList peer;
    for (auto _ : state) {
        (void)peer.query({}, "k0, record");
        const Stamp t0;
        if (!peer.query("k0 >= ? AND k0 < ?", "k0, record", keyOf(qvbench::benchKey(kSearch)),
                        keyOf(qvbench::benchKey(kSearchEnd))))
            state.SkipWithError("query failed");
        noteMs(state, "search/sqlite", t0);
    }
}

void printFigures() {
    // Beside the times, the processor time the process spent on each (medians): what the
    // machine's load moves least.
    std::printf("\n%-10s %14s %14s %8s %16s\n", "figure", "quorvane ms", "sqlite ms", "ratio",
                "CPU ms q/s");
    for (const char* figure : {"reset", "pagedown", "jump", "resort", "search"}) {
        const std::string ours = std::string(figure) + "/quorvane";
        const std::string peer = std::string(figure) + "/sqlite";
        auto mine = gMs.find(ours);
        auto theirs = gMs.find(peer);
        if (mine == gMs.end() || theirs == gMs.end()) continue;
        const double a = qvbench::median(mine->second), b = qvbench::median(theirs->second);
        char cpu[40];
        std::snprintf(cpu, sizeof cpu, "%.2f/%.2f", qvbench::median(gCpuMs[ours]),
                      qvbench::median(gCpuMs[peer]));
        std::printf("%-10s %14.2f %14.2f %8.3g %16s\n", figure, a, b, b / a, cpu);
    }
    for (const char* engine : {"quorvane", "sqlite"}) {
        auto steps = gMs.find(std::string("pagedown/") + engine);
        if (steps != gMs.end() && !steps->second.empty()) {
            // Which step of its run the worst was: the first after a reset, or one deep in.
            const auto worst = std::max_element(steps->second.begin(), steps->second.end());
            std::printf("pagedown worst (%s): %.2f ms of %zu steps (step %d of its run)\n", engine,
                        *worst, steps->second.size(),
                        int(worst - steps->second.begin()) % kPageSteps + 1);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t records = 1000000;
    std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::countFlag("--records", &records), qvbench::numberFlag("--reps", &gReps, 1),
         qvbench::textFlag("--dir", &gDir)});
    gOptions.records = records;
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const qvbench::BenchFolder folder(gDir);
    if (!folder.ok()) return 1;
    gDir = folder.path();
    if (!prepare()) {
        std::fprintf(stderr, "the databases could not be made\n");
        return 1;
    }
    {
        QSqlDatabase peer = QSqlDatabase::addDatabase("QSQLITE", "peer");
        peer.setDatabaseName(QString::fromStdString(base() + ".sqlite"));
        if (!peer.open()) {
            std::fprintf(stderr,
                         "the peer's database does not open (is Qt's SQLite driver "
                         "installed?)\n");
            return 1;
        }
    }
    qv::RegistryStore store("");
    qv::SteadyClock clock;
    qv::QtMessagePump pump;
    qv::QtTimerService timers;
    qv::QtDialogs dialogs;
    qv::SpawnStarter starter;
    qv::Launcher launcher(starter, gDir);
    qv::QtClipboard clipboard(pump);
    qv::QtKeyState keys;
    qv::QtUserActivity activity;
    qv::Application application;
    qv::QtPrinterService printers;
    qv::AppContext context{store,     pump, timers,   clock,       dialogs,  launcher,
                           clipboard, keys, activity, application, printers, nullptr};
    gContext = &context;
    ZTFile file(base().c_str());
    if (file.open(3, false) != 3) {
        std::fprintf(stderr, "our database does not open\n");
        return 1;
    }
    file.setAccess(15);
    gFile = &file;
    qvbench::runFigures(rest,
                        {{"reset/quorvane", resetOurs},
                         {"reset/sqlite", resetPeer},
                         {"pagedown/quorvane", pageOurs},
                         {"pagedown/sqlite", pagePeer},
                         {"jump/quorvane", jumpOurs},
                         {"jump/sqlite", jumpPeer},
                         {"resort/quorvane", resortOurs},
                         {"resort/sqlite", resortPeer},
                         {"search/quorvane", searchOurs},
                         {"search/sqlite", searchPeer}},
                        gReps);
    printFigures();
    std::printf("(medians of %d runs; %u records, %d columns, %d x %d, painted offscreen)\n", gReps,
                records, kColumns, kWidth, kHeight);
    QSqlDatabase::removeDatabase("peer");
    file.close();
    return gChecked ? 0 : 1;
}
