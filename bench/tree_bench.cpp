// The tree view, offscreen at 300 x 700, on a database of --sets sets and --trash trash sets,
// against a QTreeWidget of the same names read from SQLite through an index on the name, both
// painted in the same run:
//
//   open:     a database added to the tree and painted (collapsed: no set list read).
//   expand:   the database expanded, every set node made, painted.
//   rename:   a set renamed through the engine, the notice refilling the expanded node, painted.
//   sidelist: a new current record and its memberships in the check column, painted.
// Rates are operations per second; the ratio is ours over the peer's, higher is better for us.
//
// Flags besides Google Benchmark's own: --sets=2000 --trash=200 --reps=5 --dir=FOLDER

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QSet>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/benchrun.h"
#include "platform/launcher.h"
#include "platform/registry.h"
#include "platform/timer.h"
#include "platform_qt/app_context.h"
#include "platform_qt/application.h"
#include "platform_qt/qt_clipboard.h"
#include "platform_qt/qt_dialogs.h"
#include "platform_qt/qt_key_state.h"
#include "platform_qt/qt_message_pump.h"
#include "platform_qt/qt_printers.h"
#include "platform_qt/qt_timers.h"
#include "platform_qt/qt_user_activity.h"
#include "ui/tree/zt_tree_view.h"
#include "ztdb/file/ztrefresh.h"
#include "ztdb/records/ztcache.h"
#include "ztdb/records/ztname.h"
#include "ztdb/records/ztrecord.h"

namespace {

using Clock = std::chrono::steady_clock;

// The sizes of the databases built, replaced from --sets and --trash in main before prepare runs.
long gSets = 2000, gTrash = 200;
int gReps = 5;
std::string gBase;  // our database, without extension; SQLite's is gBase + ".sqlite"
// The record numbers of the two side-list records, filled by prepare.
uint32_t gRecords[2] = {0, 0};
// Every figure's rates, keyed by "figure/engine", read for both tables at the end.
qvbench::Rates gRates;
// Set in main before any figure runs; OurTree's constructor dereferences it.
qv::AppContext* gContext = nullptr;

// Zero-padded to five digits, so names sort as their numbers do; 1 gives "Set 00001", the literal
// the SQLite rename figure matches.
std::string setName(long i) {
    char name[32];
    std::snprintf(name, sizeof name, "Set %05ld", i);
    return name;
}

// Reports what failed and returns false, so prepare can stop in one line.
bool fail(const char* what) {
    std::fprintf(stderr, "%s failed\n", what);
    return false;
}

bool prepare(const std::string& folder) {
    gBase = folder + "/tree";
    // Old files go first, so each run builds the database afresh from the flags.
    qvbench::removeDatabaseFiles(gBase);
    ZTFile file(gBase.c_str());
    if (!file.create(3, 30, 30) || file.open(3, false) != 3) return fail("creating the database");
    // Each set shows the one field: a set needs a first field to take members.
    const uint32_t name = file.addField("Name");
    if (name == 0) return fail("adding a field");
    // ids[i] is the record number of the set named setName(i); the trash sets, the memberships and
    // the SQLite rows all index it that way.
    std::vector<uint32_t> ids;
    for (long i = 0; i < gSets; ++i) {
        ZTSetDef def(&file, file.getFieldCache());
        def.clear();
        if (def.setName(setName(i).c_str()) == 0 || !def.appendField(name) ||
            def.write(nullptr, nullptr, false) == 0)
            return fail("adding a set");
        const uint32_t id = def.getRecordNumber();
        ids.push_back(id);
    }
    // Bounded by gSets as well, since only that many sets exist: --sets=100 --trash=200 asks for
    // 100 trash sets.
    for (long i = 0; i < gTrash && i < gSets; ++i) {
        ZTSetDef def(&file, file.getFieldCache());
        def.read(ids[size_t(i)]);
        if (def.getTrashID(true, (setName(i) + " trash").c_str(), nullptr) == 0)
            return fail("adding a trash set");
    }
    // Two records in different sets, for the side list.
    for (int r = 0; r < 2; ++r) {
        ZTRecord rec(&file, nullptr, file.getFieldCache(), nullptr);
        rec.clear(true);
        const int at = rec.insertValue(ZTRecord::kNoIndex, name, 0);
        if (at < 0 || !rec.setText(uint32_t(at), r == 0 ? "first" : "second") ||
            rec.write(nullptr) == 0)
            return fail("writing a record");
        gRecords[r] = rec.getRecordNumber();
        // Record r joins every seventh set from set r on: record 0 joins sets 0, 7, 14 and so on,
        // record 1 joins sets 1, 8, 15; the SQLite rows below repeat this.
        for (long i = r; i < gSets; i += 7) {
            ZTRecord member(&file, nullptr, file.getFieldCache(), nullptr);
            member.read(gRecords[r]);
            if (!member.attachToSet(ids[size_t(i)], nullptr)) return fail("adding a member");
        }
    }
    // Closed before SQLite's side is built; the figures open it again through the tree's cache.
    file.close();

    sqlite3* db = nullptr;
    if (sqlite3_open((gBase + ".sqlite").c_str(), &db) != SQLITE_OK) return false;
    // Every statement goes into one string run by a single sqlite3_exec, with all rows inside one
    // BEGIN and COMMIT.
    std::string sql =
        "CREATE TABLE sets(id INTEGER PRIMARY KEY, name TEXT);"
        "CREATE INDEX sets_name ON sets(name);"
        "CREATE TABLE members(record INTEGER, setid INTEGER, PRIMARY KEY(record, setid));"
        "BEGIN;";
    for (long i = 0; i < gSets; ++i) {
        sql +=
            "INSERT INTO sets VALUES(" + std::to_string(ids[size_t(i)]) + ",'" + setName(i) + "');";
        // The record column holds 0 or 1 rather than our record number, the values PeerTree::marks
        // is called with; set i gets record r when i % 7 == r, the same sets as ours.
        for (int r = 0; r < 2; ++r)
            if (i % 7 == r)
                sql += "INSERT INTO members VALUES(" + std::to_string(r) + "," +
                       std::to_string(ids[size_t(i)]) + ");";
    }
    sql += "COMMIT;";
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Our tree in a window of its own, with the host's part: databases from a registry.
struct OurTree {
    // Opens each database by key and takes it back on release; it is still alive while the view's
    // close callback runs from the destructor.
    ZTFileCache cache;
    QWidget window;
    qv::TZTTreeView* view;
    ZTFile* current = nullptr;
    uint32_t record = 0;
    // The view is a child of window, and building it needs the shared context.
    OurTree() : view(new qv::TZTTreeView(*gContext, &window)) {
        window.resize(300, 700);
        view->resize(300, 700);
        qv::TZTTreeViewModel& m = view->model();
        m.OnGetFile = [this](qv::TZTTreeViewModel*, const std::string& key, ZTFile** file, int,
                             uint32_t*, bool, bool) {
            // Opens only when the model has no file yet; a failed open leaves *file null.
            if (*file == nullptr && (*file = cache.open(key.c_str(), 3)) != nullptr)
                (*file)->setAccess(15);
        };
        // Clears current when its file is released, so OnGetCurrentRecord never hands out a
        // released file.
        m.OnCloseFile = [this](ZTFile* f) {
            if (f == current) current = nullptr;
            (void)cache.release(f);
        };
        m.OnGetCurrentRecord = [this](qv::TZTTreeViewModel*, ZTFile** f, uint32_t* r) {
            *f = current;
            *r = record;
        };
        window.show();
    }
    // The view is deleted first, while the cache and current that its close callback touches still
    // exist.
    ~OurTree() { delete view; }
    // repaint paints at once instead of queueing an update, so the paint falls inside the timed
    // span.
    void paint() { view->treeView()->viewport()->repaint(); }
    qv::ZTTreeNode* open() {
        // Null when the database cannot be opened; openOurs treats that as a failed run.
        qv::ZTTreeNode* node = view->model().openFile(gBase.c_str(), nullptr, false);
        paint();
        return node;
    }
};

// The peer: the names through the index, into a QTreeWidget.
struct PeerTree {
    sqlite3* db = nullptr;
    QTreeWidget tree;
    QTreeWidgetItem* top = nullptr;
    PeerTree() {
        tree.resize(300, 700);
        // Column 0 carries the side list's check marks, and column 1 carries the set name.
        tree.setColumnCount(2);
        tree.setHeaderHidden(true);
        tree.show();
    }
    ~PeerTree() {
        if (db) sqlite3_close(db);
    }
    void paint() { tree.viewport()->repaint(); }
    void open() {
        sqlite3_open((gBase + ".sqlite").c_str(), &db);
        // The database's node; every set item hangs under it.
        top = new QTreeWidgetItem(&tree, QStringList{QString(), "tree"});
        paint();
    }
    void fill() {
        // Old set items are deleted first, so a refill after the rename does not double the list.
        qDeleteAll(top->takeChildren());
        sqlite3_stmt* s = nullptr;
        // The ordering by name can use the sets_name index.
        sqlite3_prepare_v2(db, "SELECT id, name FROM sets ORDER BY name", -1, &s, nullptr);
        QList<QTreeWidgetItem*> items;
        while (sqlite3_step(s) == SQLITE_ROW) {
            auto* item = new QTreeWidgetItem(QStringList{
                QString(),
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)))});
            // The set id is kept in column 0's data so that marks can match it against the members
            // query.
            item->setData(0, Qt::UserRole, sqlite3_column_int64(s, 0));
            items.append(item);
        }
        sqlite3_finalize(s);
        // Added in one call rather than item by item.
        top->addChildren(items);
        top->setExpanded(true);
    }
    // One query for the record's sets, then the marks that change.
    void marks(int record) {
        QSet<qint64> member;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT setid FROM members WHERE record = ?", -1, &s, nullptr);
        sqlite3_bind_int(s, 1, record);
        while (sqlite3_step(s) == SQLITE_ROW) member.insert(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        for (int i = 0; i < top->childCount(); ++i) {
            QTreeWidgetItem* item = top->child(i);
            const Qt::CheckState mark = member.contains(item->data(0, Qt::UserRole).toLongLong())
                                            ? Qt::Checked
                                            : Qt::Unchecked;
            // Only items whose mark differs are touched, so switching records costs only the marks
            // that change.
            if (item->checkState(0) != mark) item->setCheckState(0, mark);
        }
    }
};

// Each iteration builds a fresh tree outside the span from t0, and noteRate counts one operation,
// so the rate is opens per second.
void openOurs(benchmark::State& state) {
    for (auto _ : state) {
        OurTree t;
        const auto t0 = Clock::now();
        if (t.open() == nullptr) state.SkipWithError("open failed");
        qvbench::noteRate(state, &gRates, "open/quorvane", 1, t0);
    }
}

// Times only the connection and the top item; the set names are read in the expand figure.
void openSqlite(benchmark::State& state) {
    for (auto _ : state) {
        PeerTree t;
        const auto t0 = Clock::now();
        t.open();
        qvbench::noteRate(state, &gRates, "open/sqlite", 1, t0);
    }
}

void expandOurs(benchmark::State& state) {
    for (auto _ : state) {
        OurTree t;
        qv::ZTTreeNode* node = t.open();
        const auto t0 = Clock::now();
        t.view->model().expand(node);
        t.paint();
        qvbench::noteRate(state, &gRates, "expand/quorvane", 1, t0);
        // One node per set plus one more is expected; any other count marks the run as failed.
        if (node->children.size() != size_t(gSets + 1)) state.SkipWithError("sets missing");
    }
}

void expandSqlite(benchmark::State& state) {
    for (auto _ : state) {
        PeerTree t;
        t.open();
        const auto t0 = Clock::now();
        t.fill();
        t.paint();
        qvbench::noteRate(state, &gRates, "expand/sqlite", 1, t0);
    }
}

// The timed span covers writing the rename with a refresh notice, refilling the node through
// model().refresh, and painting.
void renameOurs(benchmark::State& state) {
    for (auto _ : state) {
        OurTree t;
        qv::ZTTreeNode* node = t.open();
        t.view->model().expand(node);
        t.paint();
        ZTFile* file = t.view->model().getFileFromNode(node);
        const uint32_t id = file->findSet(setName(1).c_str());
        const auto t0 = Clock::now();
        {
            ZTSetDef def(file, file->getFieldCache());
            def.read(id);
            ZTRefreshInfo ri(ZTRefreshInfo::nextSerial());
            if (def.setName("Renamed") == 0 || def.write(&ri) == 0)
                state.SkipWithError("rename failed");
            t.view->model().refresh(&ri, nullptr);
            t.paint();
        }
        qvbench::noteRate(state, &gRates, "rename/quorvane", 1, t0);
        ZTSetDef def(file, file->getFieldCache());  // back, for the next run
        def.read(id);
        if (def.setName(setName(1).c_str()) == 0 || def.write(nullptr) == 0)
            state.SkipWithError("rename back failed");
    }
}

// The peer has no notice, so it rewrites the row, finds it by name through the index, and refills
// the whole list.
void renameSqlite(benchmark::State& state) {
    for (auto _ : state) {
        PeerTree t;
        t.open();
        t.fill();
        t.paint();
        const auto t0 = Clock::now();
        sqlite3_exec(t.db, "UPDATE sets SET name = 'Renamed' WHERE name = 'Set 00001'", nullptr,
                     nullptr, nullptr);
        t.fill();
        t.paint();
        qvbench::noteRate(state, &gRates, "rename/sqlite", 1, t0);
        // Restored outside the timed span, so the next run finds "Set 00001" again.
        sqlite3_exec(t.db, "UPDATE sets SET name = 'Set 00001' WHERE name = 'Renamed'", nullptr,
                     nullptr, nullptr);
    }
}

// The first record is made current and its memberships are painted before t0, so only the switch
// to the second record is timed.
void sidelistOurs(benchmark::State& state) {
    for (auto _ : state) {
        OurTree t;
        qv::ZTTreeNode* node = t.open();
        t.view->model().expand(node);
        t.current = t.view->model().getFileFromNode(node);
        t.record = gRecords[0];
        t.view->model().updateVView();
        t.paint();
        const auto t0 = Clock::now();
        t.record = gRecords[1];
        t.view->model().updateVView();
        t.paint();
        qvbench::noteRate(state, &gRates, "sidelist/quorvane", 1, t0);
        // The second record belongs to every seventh set from the second on.
        if (node->children.size() < 2 || node->children[1]->setInfo->status != 1 ||
            node->children[0]->setInfo->status != 0)
            state.SkipWithError("memberships not shown");
    }
}

// marks(0) and marks(1) stand for the two records, matching the record column prepare wrote.
void sidelistSqlite(benchmark::State& state) {
    for (auto _ : state) {
        PeerTree t;
        t.open();
        t.fill();
        t.marks(0);
        t.paint();
        const auto t0 = Clock::now();
        t.marks(1);
        t.paint();
        qvbench::noteRate(state, &gRates, "sidelist/sqlite", 1, t0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    // Our flags are taken out first, and rest holds the program's name and Google Benchmark's
    // flags; the minimums keep at least one set and one repetition.
    std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::numberFlag("--sets", &gSets, 1L), qvbench::numberFlag("--trash", &gTrash, 0L),
         qvbench::numberFlag("--reps", &gReps, 1), qvbench::textFlag("--dir", &dir)});
    // Set before the QApplication is made, since that is when Qt picks its platform; a value
    // already in the environment is kept.
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt sees only the program's name, so the benchmark flags still in argv never reach it; this
    // count must live as long as app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // Kept when --dir names a folder; otherwise a scratch folder that is removed when main
    // returns.
    const qvbench::BenchFolder folder(dir);
    if (!folder.ok() || !prepare(folder.path())) {
        std::fprintf(stderr, "the databases could not be made\n");
        return 1;
    }
    // These services live on main's stack through runFigures, so gContext stays valid for every
    // figure.
    qv::RegistryStore store("");
    qv::SteadyClock clock;
    qv::QtMessagePump pump;
    qv::QtTimerService timers;
    qv::QtDialogs dialogs;
    qv::SpawnStarter starter;
    qv::Launcher launcher(starter, folder.path());
    qv::QtClipboard clipboard(pump);
    qv::QtKeyState keys;
    qv::QtUserActivity activity;
    qv::Application application;
    qv::QtPrinterService printers;
    qv::AppContext context{store,     pump, timers,   clock,       dialogs,  launcher,
                           clipboard, keys, activity, application, printers, nullptr};
    gContext = &context;
    qvbench::runFigures(rest,
                        {{"open/quorvane", openOurs},
                         {"open/sqlite", openSqlite},
                         {"expand/quorvane", expandOurs},
                         {"expand/sqlite", expandSqlite},
                         {"rename/quorvane", renameOurs},
                         {"rename/sqlite", renameSqlite},
                         {"sidelist/quorvane", sidelistOurs},
                         {"sidelist/sqlite", sidelistSqlite}},
                        gReps);
    qvbench::printRatios(gRates, {"open", "expand", "rename", "sidelist"}, 10);
    // The goal: open and expand each painted in under 50 ms.
    std::printf("\n%-10s %12s %12s\n", "figure", "quorvane ms", "sqlite ms");
    for (const char* figure : {"open", "expand", "rename", "sidelist"}) {
        auto ms = [&](const char* engine) {
            auto it = gRates.find(std::string(figure) + "/" + engine);
            // Rates are per second, so 1000 over the median gives milliseconds: a median of 40 a
            // second is 25 ms; 0.0 where no run was noted.
            return it == gRates.end() ? 0.0 : 1000.0 / qvbench::median(it->second);
        };
        // Only open and expand carry the 50 ms goal, judged on our median alone.
        const bool goal = figure == std::string("open") || figure == std::string("expand");
        std::printf(
            "%-10s %12.2f %12.2f%s\n", figure, ms("quorvane"), ms("sqlite"),
            goal ? (ms("quorvane") < 50.0 ? "   goal < 50 ms: met" : "   goal < 50 ms: NOT met")
                 : "");
    }
    std::printf("(medians of %d runs; %ld sets, %ld trash sets; per second, painted offscreen)\n",
                gReps, gSets, gTrash);
    return 0;
}
