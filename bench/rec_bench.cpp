// The record view (the engine's record and our grid) on a record of 500 values (50 fields,
// some values of several lines, links), offscreen at 600 x 800, against a QTableView over a
// QSqlQueryModel on SQLite (Qt's driver) selecting the same 500 (name, text) rows through an
// index on the record. Both windows use the application's font; everything is warm.
//
//   reset    the view reset on the record, to its painted first page   vs  setQuery of the rows
//   ctrlend  Ctrl+End, to the painted last page                         vs  every row fetched and
//                                                                           the table scrolled to
//                                                                           the bottom, painted
//   refresh  one value changed by another writer, its notice applied    vs  the row updated and
//            and the view repainted                                          the query run again
//
// Times are milliseconds (medians over the repetitions); the ratio is the peer's time over ours,
// above 1 when we are faster. The goal for reset is a first paint within one frame (16 ms).
//
// Flags besides Google Benchmark's own: --reps=20 --dir=PATH.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/support/benchrun.h"
#include "bench/support/qt_bench.h"
#include "platform/ansi_text.h"
#include "platform/key_codes.h"
#include "ui/record/zt_rec_view.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/records/ztcache.h"
#include "ztdb/records/ztname.h"
#include "ztdb/records/ztrecord.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each field holds kValues / kFields = 10 values; prepare puts value k in field k / 10, so value
// 123 lands in field 12.
constexpr int kFields = 50;
constexpr int kValues = 500;
constexpr int kWidth = 600, kHeight = 800;
// Within a value's text this byte separates its lines; textOf joins the second and third lines
// with it.
constexpr char kBreak = char(0xB6);

std::string gDir;
int gReps = 20;
qv::AppContext* gContext = nullptr;
uint32_t gRecord = 0;
std::map<std::string, std::vector<double>> gMs;

std::string base() {
    return gDir + "/record";
}

// The value k's text: a few have three lines.
std::string textOf(int k) {
    std::string text = "Value " + std::to_string(k) + " of the record";
    // Values 0, 7, 14, up to 497 get three lines: 72 of the 500.
    if (k % 7 == 0) text += kBreak + std::string("a second line") + kBreak + "and a third";
    return text;
}

// Our database with its record, and SQLite's table of the same rows.
bool prepare() {
    ZTFile file(base().c_str());
    // The record database is made and then opened here. Every later open uses the same argument,
    // 3, and checks that it comes back.
    if (!file.create(3, 30, 30) || file.open(3, false) != 3) return false;
    std::vector<uint32_t> fields;
    for (int f = 0; f < kFields; ++f)
        fields.push_back(file.addField(("Field " + std::to_string(100 + f)).c_str()));
    // The link target is written first, with a single value "Linked", so that it has a record
    // number for linkTo below.
    ZTRecord target(&file, static_cast<const ZTSet*>(nullptr), file.getFieldCache(), nullptr);
    target.clear(true);
    if (!target.setText(uint32_t(target.insertValue(ZTRecord::kNoIndex, fields[0], 0)), "Linked"))
        return false;
    if (target.write(nullptr) == 0) return false;
    ZTFileCache files;
    ZTRecord rec(&file, static_cast<const ZTSet*>(nullptr), file.getFieldCache(), &files);
    rec.clear(true);
    for (int k = 0; k < kValues; ++k) {
        // The field index is k / 10, so values 0 to 9 go to field 0 and 490 to 499 go to field 49.
        const int at =
            rec.insertValue(ZTRecord::kNoIndex, fields[size_t(k / (kValues / kFields))], 0);
        if (at < 0 || !rec.setText(uint32_t(at), textOf(k).c_str())) return false;
    }
    // Some links.
    for (int k = 5; k < kValues; k += 50)
        if (rec.linkTo(uint32_t(k), target.getRecordNumber(), fields[0], 0, false) == nullptr)
            return false;
    if (rec.write(nullptr) == 0) return false;
    gRecord = rec.getRecordNumber();
    // Loading all values lets the SQLite rows below copy each value's field name and display text,
    // in the order and form the record holds them.
    rec.loadAllValues();

    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "peer");
    db.setDatabaseName(QString::fromStdString(base() + ".sqlite"));
    if (!db.open()) return false;
    QSqlQuery q(db);
    if (!q.exec("CREATE TABLE vals(record INTEGER, pos INTEGER, name TEXT, text TEXT)"))
        return false;
    if (!q.exec("BEGIN")) return false;
    // Other records' rows around it, as a database holds them.
    q.prepare("INSERT INTO vals VALUES(?, ?, ?, ?)");
    // The table gets 200 records with one row per loaded value. Only record 100 carries gRecord;
    // the others are offset by 100000. The target's rows therefore sit among the others in insert
    // order, and the query must find them through the index.
    for (uint32_t r = 1; r <= 200; ++r)
        for (uint32_t i = 0; i < rec.getLoadedCount(); ++i) {
            q.addBindValue(r == 100 ? gRecord : r + 100000);
            q.addBindValue(i);
            q.addBindValue(QString::fromStdString(qv::ansiToUtf8(rec.getFieldName(i))));
            ZTStr shown;
            rec.getDisplayText(i, &shown, true);
            q.addBindValue(QString::fromStdString(qv::ansiToUtf8(shown.text)));
            if (!q.exec()) return false;
        }
    // The index is built after the bulk insert is committed. ANALYZE then gives the planner
    // statistics for the record lookup.
    return q.exec("COMMIT") && q.exec("CREATE INDEX vals_record ON vals(record, pos)") &&
           q.exec("ANALYZE");
}

// The time from t0 to now is stored under the figure's name, and printFigures later takes the
// median of these.
void noteMs(benchmark::State& state, const std::string& name, Clock::time_point t0) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    gMs[name].push_back(ms);
    state.counters["ms"] = ms;
}

// ---- ours ----

struct OurView {
    // A failed open in the constructor only marks the benchmark skipped. The view is still built.
    ZTFile file{base().c_str()};
    ZTFileCache files;
    QWidget window;
    qv::TZTRecView* view = nullptr;

    explicit OurView(benchmark::State& state) {
        if (file.open(3, false) != 3) state.SkipWithError("open failed");
        file.setAccess(15);
        window.resize(kWidth, kHeight);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new qv::TZTRecView(*gContext, &window);
        layout->addWidget(view);
        // The window is shown and exposed so that repaintNow really paints in the offscreen
        // platform.
        qvbench::showExposed(window);
        QApplication::processEvents();
    }
    // The view goes before the file is closed, since its model was reset with a pointer to this
    // file.
    ~OurView() {
        delete view;
        file.close();
    }
    qv::TZTRecViewModel& m() { return view->model(); }
    // The model is bound to gRecord and painted at once, so a timed reset includes the first
    // page's paint.
    void reset() {
        m().reset(&file, gRecord, 0, &files, file.getFieldCache(), nullptr);
        view->repaintNow();
    }
};

void resetOurs(benchmark::State& state) {
    OurView ours(state);
    ours.reset();  // warm
    for (auto _ : state) {
        // Emptying the model outside the timer means each timed reset loads the record from
        // nothing.
        ours.m().reset(nullptr, 0, 0, nullptr, nullptr, nullptr);
        const auto t0 = Clock::now();
        ours.reset();
        noteMs(state, "reset/quorvane", t0);
        if (ours.m().valueCount() < 10) state.SkipWithError("no rows");
    }
}

void endOurs(benchmark::State& state) {
    OurView ours(state);
    for (auto _ : state) {
        // This untimed reset puts the view back on the first page, so each Ctrl+End travels the
        // whole record.
        ours.m().reset(nullptr, 0, 0, nullptr, nullptr, nullptr);
        ours.reset();
        const auto t0 = Clock::now();
        ours.m().gridKeyDown(qv::key::kCtrlBit | qv::key::kEnd);
        ours.view->repaintNow();
        noteMs(state, "ctrlend/quorvane", t0);
        // Reaching the last page must have loaded all 500 values. Fewer than that marks the run as
        // failed.
        if (ours.m().valueCount() != kValues) state.SkipWithError("not every value");
    }
}

void refreshOurs(benchmark::State& state) {
    OurView ours(state);
    ours.reset();
    // A second open of the same file acts as the other writer. Its write fills the notice that the
    // view then applies.
    ZTFile other(base().c_str());
    if (other.open(3, false) != 3) state.SkipWithError("open failed");
    // Being static, the counter keeps rising across repetitions, so every write stores a text the
    // record has not held.
    static int n = 0;  // a new text each time, across the repetitions
    for (auto _ : state) {
        ZTRecord writer(&other, static_cast<const ZTSet*>(nullptr), other.getFieldCache(), nullptr);
        writer.read(gRecord);
        ZTRefreshInfo notice;
        // Value 1 is changed here, and the peer's UPDATE changes pos 1 to match.
        if (!writer.setText(1, ("changed " + std::to_string(++n)).c_str()) ||
            writer.write(&notice) == 0) {
            std::fprintf(stderr, "the other writer failed: %d\n", writer.getLastResult());
            state.SkipWithError("write failed");
            break;
        }
        // Only applying the notice and repainting is timed; the write itself is outside.
        const auto t0 = Clock::now();
        ours.view->refresh(&notice, nullptr);
        ours.view->repaintNow();
        noteMs(state, "refresh/quorvane", t0);
    }
    other.close();
}

// ---- the peer ----

struct PeerView {
    QSqlQueryModel model;
    QTableView table;
    PeerView() {
        table.resize(kWidth, kHeight);
        table.setModel(&model);
        qvbench::showExposed(table);
    }
    // The prepared SELECT is handed to the model and the viewport is repainted at once. Failure to
    // prepare or run the query, or an error left on the model, returns false.
    bool query() {
        QSqlQuery q(QSqlDatabase::database("peer"));
        if (!q.prepare("SELECT name, text FROM vals WHERE record = ? ORDER BY pos")) return false;
        q.addBindValue(gRecord);
        if (!q.exec()) return false;
        model.setQuery(std::move(q));
        table.viewport()->repaint();
        return !model.lastError().isValid();
    }
};

void resetPeer(benchmark::State& state) {
    PeerView peer;
    (void)peer.query();
    for (auto _ : state) {
        // Clearing the model before t0 makes each timed query fill an empty table.
        peer.model.clear();
        const auto t0 = Clock::now();
        if (!peer.query()) state.SkipWithError("query failed");
        noteMs(state, "reset/sqlite", t0);
    }
}

void endPeer(benchmark::State& state) {
    PeerView peer;
    for (auto _ : state) {
        (void)peer.query();
        const auto t0 = Clock::now();
        while (peer.model.canFetchMore()) peer.model.fetchMore();
        peer.table.scrollToBottom();
        peer.table.viewport()->repaint();
        noteMs(state, "ctrlend/sqlite", t0);
        if (peer.model.rowCount() != kValues) state.SkipWithError("not every row");
    }
}

void refreshPeer(benchmark::State& state) {
    PeerView peer;
    (void)peer.query();
    int n = 0;
    for (auto _ : state) {
        // Unlike our refresh figure, this time covers the UPDATE as well as running the query
        // again.
        const auto t0 = Clock::now();
        QSqlQuery q(QSqlDatabase::database("peer"));
        q.prepare("UPDATE vals SET text = ? WHERE record = ? AND pos = 1");
        q.addBindValue(QString("changed %1").arg(++n));
        q.addBindValue(gRecord);
        if (!q.exec() || !peer.query()) state.SkipWithError("update failed");
        noteMs(state, "refresh/sqlite", t0);
    }
}

void printFigures() {
    std::printf("\n%-10s %14s %14s %8s\n", "figure", "quorvane ms", "sqlite ms", "ratio");
    for (const char* figure : {"reset", "ctrlend", "refresh"}) {
        auto mine = gMs.find(std::string(figure) + "/quorvane");
        auto theirs = gMs.find(std::string(figure) + "/sqlite");
        // A figure is left out unless both of its sides produced times, for instance when a
        // benchmark filter skipped one.
        if (mine == gMs.end() || theirs == gMs.end()) continue;
        const double a = qvbench::median(mine->second), b = qvbench::median(theirs->second);
        // The ratio is the peer's median over ours. For example, 8 ms against 2 ms prints 4, and
        // anything above 1 means we were faster.
        std::printf("%-10s %14.2f %14.2f %8.3g\n", figure, a, b, b / a);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = qvbench::takeFlags(
        argc, argv, {qvbench::numberFlag("--reps", &gReps, 1), qvbench::textFlag("--dir", &gDir)});
    // A platform set by the caller is kept; only when none is set is offscreen used.
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt sees only the program name, since the flags stay for Google Benchmark in rest.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const qvbench::BenchFolder folder(gDir);
    if (!folder.ok()) return 1;
    // The subfolder is wiped and made again, so the file creation and CREATE TABLE in prepare
    // start from nothing.
    gDir = folder.path() + "/rec_bench";
    std::filesystem::remove_all(gDir);
    std::filesystem::create_directories(gDir);
    if (!prepare()) {
        std::fprintf(stderr, "the databases could not be made\n");
        return 1;
    }
    qvbench::QtBenchServices services(gDir);
    // gContext points into services, which lives until main returns and so outlives every figure.
    gContext = &services.context;
    qvbench::runFigures(rest,
                        {{"reset/quorvane", resetOurs},
                         {"reset/sqlite", resetPeer},
                         {"ctrlend/quorvane", endOurs},
                         {"ctrlend/sqlite", endPeer},
                         {"refresh/quorvane", refreshOurs},
                         {"refresh/sqlite", refreshPeer}},
                        gReps);
    printFigures();
    std::printf("(medians of %d runs; %d values in %d fields, %d x %d, painted offscreen)\n", gReps,
                kValues, kFields, kWidth, kHeight);
    // The connection is removed last, after every PeerView and its queries have gone.
    QSqlDatabase::removeDatabase("peer");
    return 0;
}
