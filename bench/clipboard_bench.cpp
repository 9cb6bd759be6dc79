// Copy and paste of marked records through the desktop's clipboard, on a real X server (the
// program starts one of its own with xvfb-run when none is given): the real program on the
// seeded database of bench/support/benchdb.h (10,000 records of 6 fields in one set, and empty
// sets to paste into), against a QTableView over a QSqlQueryModel on SQLite (Qt's driver)
// holding the same rows, every row selected.
//
//   copy   Ctrl+C (xdotool) on the set, until a second X client (xclip -o) has the text's last
//          byte and then the private type's block
//          vs  Ctrl+C on the table: its selected rows joined as TAB text, the text and the
//          records' IDs put on QClipboard, read by the same xclip calls
//   paste  Ctrl+V (xdotool) on an empty set, until the job that adds the records ends
//          vs  Ctrl+V on the table: the IDs read back from QClipboard and 10,000 membership rows
//          inserted in one transaction (synchronous FULL)
//
// Times are milliseconds (medians over the repetitions); the ratio is the peer's time over ours,
// above 1 when we are faster. The figures run warm: each side copies once before it is timed.
//
// Flags besides Google Benchmark's own: --records=10000 --reps=5 --dir=PATH (the databases are
// built there once and kept; without it they go to a temporary folder removed at the end).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QProcess>
#include <QShortcut>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "bench/support/benchdb.h"
#include "bench/support/benchrun.h"
#include "bench/support/benchsides.h"
#include "platform/ansi_text.h"
#include "platform_qt/qt_clipboard.h"
#include "ui/tree/zt_tree_view.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztids.h"
#include "ztdb/records/ztname.h"

namespace {

using Clock = std::chrono::steady_clock;
using qvbench::BenchGenerator;
using qvbench::BenchOptions;

constexpr int kFields = 6;
constexpr int kTargets = 40;  // empty sets, one per paste
const char* const kPeerType = "application/x-peer-records";

std::string gDir;
BenchOptions gOptions;
int gReps = 5;
std::map<std::string, std::vector<double>> gMs;  // by "figure/engine"
std::map<std::string, size_t> gBytes;            // by "text/engine", "type/engine"
QByteArray gOurText, gPeerText;                  // the last copy's text of each

BenchOptions options() {
    BenchOptions o = gOptions;
    o.fields = kFields;
    o.sets = 1;  // every record in the set that is copied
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
    return gDir + "/clip" + std::to_string(gOptions.records);
}

std::string targetName(int k) {
    return "Target " + std::to_string(k);
}

// Our database with its empty target sets (the copied set's fields), SQLite's rows and the
// peer's table of the shown rows, built unless a previous run left them.
bool prepare() {
    const BenchGenerator& gen = generator();
    const std::string wanted = std::to_string(gOptions.seed) + " " +
                               std::to_string(gOptions.records) + " clipboard 2 " +
                               std::to_string(kTargets);
    if (qvbench::builtAlready(gDir, wanted, "clipboard.stamp")) return true;
    qvbench::removeDatabaseFiles(base());
    std::string error;
    if (!qvbench::writeBenchDatabase(gen, base(), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    {
        ZTFile file(base().c_str());
        if (file.open(3, false) != 3) return false;
        file.setAccess(15);
        // The copied set shows every field of its records (the seeded sets show four).
        {
            ZTSetDef def(&file, file.getFieldCache());
            def.read(gen.setID(0));
            bool shown = def.getFieldCount() == 4;
            for (uint32_t f = 4; shown && f < uint32_t(kFields); ++f)
                shown = def.appendField(gen.fieldID(f));
            uint32_t existing = 0;
            if (!shown || def.write(nullptr, &existing, false) <= 0) {
                std::fprintf(stderr, "the copied set's fields could not be set\n");
                return false;
            }
        }
        for (int k = 0; k < kTargets; ++k) {
            ZTSetDef def(&file, file.getFieldCache());
            def.clear();
            bool made = def.setName(targetName(k).c_str()) != 0;
            for (uint32_t f = 0; made && f < uint32_t(kFields); ++f)
                made = def.appendField(gen.fieldID(f));
            uint32_t existing = 0;
            if (!made || def.write(nullptr, &existing, false) <= 0) {
                std::fprintf(stderr, "the set %s could not be made\n", targetName(k).c_str());
                return false;
            }
        }
        file.close();
    }
    sqlite3* db = nullptr;
    if (sqlite3_open((base() + ".sqlite").c_str(), &db) != SQLITE_OK) return false;
    bool ok =
        qvbench::writeBenchSqlite(gen, db, &error) && qvbench::addSetMembership(gen, db, &error);
    if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
    std::string create = "CREATE TABLE shown(record INTEGER PRIMARY KEY";
    for (int c = 0; c < kFields; ++c) create += ", c" + std::to_string(c) + " TEXT";
    create += ", k0 BLOB";
    ok = ok && qvbench::execSql(db, create + ")") && qvbench::execSql(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    std::string sql = "INSERT INTO shown VALUES(?";
    for (int c = 0; c <= kFields; ++c) sql += ",?";
    ok = ok && sqlite3_prepare_v2(db, (sql + ")").c_str(), -1, &insert, nullptr) == SQLITE_OK;
    for (uint32_t i = 0; ok && i < gOptions.records; ++i) {
        const qvbench::BenchRecord rec = gen.record(i);
        sqlite3_bind_int64(insert, 1, rec.id);
        for (int c = 0; c < kFields; ++c) {
            std::string text;
            for (const qvbench::BenchValue& v : rec.values)
                if (v.field == uint32_t(c) && v.position == 1) text = v.text;
            const std::string shown = qv::ansiToUtf8(text);
            sqlite3_bind_text(insert, 2 + c, shown.c_str(), int(shown.size()), SQLITE_TRANSIENT);
            if (c == 0) {
                const std::string key = qvbench::benchKey(text);
                sqlite3_bind_blob(insert, 2 + kFields, key.data(), int(key.size()),
                                  SQLITE_TRANSIENT);
            }
        }
        ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    ok = ok && qvbench::execSql(db, "COMMIT");
    sqlite3_close(db);
    if (ok) qvbench::noteBuilt(gDir, wanted, "clipboard.stamp");
    return ok;
}

// Waits, the event loop running, until done holds; false after a minute.
bool waitUntil(const std::function<bool()>& done) {
    const auto until = Clock::now() + std::chrono::seconds(60);
    QTimer wake;  // a condition nobody signals is looked at again soon
    wake.start(1);
    while (!done()) {
        if (Clock::now() > until) return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A second X client's run, the event loop serving the clipboard meanwhile.
QByteArray runClient(const QString& program, const QStringList& arguments,
                     const QByteArray& input = {}) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(10000)) return {};
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    (void)waitUntil([&] { return p.state() == QProcess::NotRunning; });
    return p.readAllStandardOutput();
}

QByteArray xclip(const QStringList& arguments, const QByteArray& input = {}) {
    return runClient("xclip", QStringList{"-selection", "clipboard"} + arguments, input);
}

bool press(const char* key) {
    QProcess p;
    p.start("xdotool", {"key", key});
    return p.waitForStarted(10000) &&
           waitUntil([&] { return p.state() == QProcess::NotRunning; }) && p.exitCode() == 0;
}

// Another client takes the clipboard, so that the next copy's text is what xclip reads.
void clearClipboard() {
    (void)xclip({"-i"}, "-");
    (void)waitUntil([] { return xclip({"-o"}) == "-"; });
}

// The key pressed on an active window, then xclip asked until the text is whole and the
// other type is there: the milliseconds taken, or a negative number.
double copyThrough(QWidget& window, const std::string& type, size_t textBytes, QByteArray* text,
                   QByteArray* block) {
    clearClipboard();
    window.activateWindow();
    if (!waitUntil([&] { return window.isActiveWindow(); })) return -1;
    const auto t0 = Clock::now();
    double setAt = -1;
    int polls = 0;
    QMetaObject::Connection changed =
        QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, [&] {
            if (setAt < 0)
                setAt = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        });
    if (!press("ctrl+c")) return -1;
    if (!waitUntil([&] {
            *text = xclip({"-o"});
            ++polls;
            return textBytes == 0 ? text->size() > 1 : size_t(text->size()) >= textBytes;
        }))
        return -1;
    *block = xclip({"-t", QString::fromStdString(type), "-o"});
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    QObject::disconnect(changed);
    if (getenv("QV_BENCH_DEBUG"))
        std::fprintf(stderr, "copy: on the clipboard at %.1f ms, %d reads, done at %.1f ms\n",
                     setAt, polls, ms);
    return ms;
}

void noteMs(benchmark::State& state, const std::string& name, double ms) {
    gMs[name].push_back(ms);
    state.counters["ms"] = ms;
}

// ---- ours ----

qv::RegistryStore* gStore = nullptr;

struct Ours {
    std::optional<qv::Program> program;
    uint32_t source = 0;

    explicit Ours(benchmark::State& state) {
        program.emplace(*gStore, nullptr, base() + ".ZT");
        qv::TMainForm& f = form();
        f.resize(1000, 700);
        f.show();
        if (!waitUntil([&] { return f.treeView()->model().selected() != nullptr && db(); }))
            state.SkipWithError("the database did not open");
        source = generator().setID(0);
    }
    ~Ours() {
        form().close();
        (void)waitUntil([&] { return !form().isVisible(); });
    }
    qv::TMainForm& form() { return program->mainForm(); }
    ZTFile* db() { return form().fileCache().find(base().c_str()); }
    bool idle() { return form().jobs().size() == 0 && form().jobCloseNesting() == 0; }
    // The set in the tree, the tree holding the keyboard.
    bool choose(uint32_t setID) {
        qv::TZTTreeView* tree = form().treeView();
        tree->model().selectSet(db(), setID, false, true);
        form().activateWindow();
        return waitUntil([&] {
            if (!tree->focused()) tree->setFocus();
            return form().isActiveWindow() && tree->focused() &&
                   form().model().viewState().active().setID == setID;
        });
    }
    double copy(QByteArray* text, QByteArray* block) {
        if (!choose(source)) return -1;
        const double ms = copyThrough(
            form(), qv::QtClipboard::mimeTypeFor("Quorvane Clipboard Format"), 0, text, block);
        // The copy's job is over once its text is out: the next command may run.
        return waitUntil([&] { return idle(); }) ? ms : -1;
    }
    // A set an earlier run on a kept folder filled is emptied, as the peer's is: a paste of
    // records that are members already would write nothing.
    bool empty(uint32_t setID) {
        ZTFile* f = db();
        if (members(setID) == 0) return true;
        if (!f->lock(false)) return false;
        bool ok = true;
        for (uint32_t i = 0; ok && i < gOptions.records; ++i)
            ok = f->removeFromSet(generator().recordID(i), setID, nullptr);
        return f->unlock() && ok && members(setID) == 0;
    }
    uint32_t members(uint32_t setID) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < gOptions.records; ++i) {
            ZTArray<uint32_t> sets;
            db()->getRecordSets(generator().recordID(i), &sets);
            for (uint32_t s = 0; s < sets.size; ++s) n += sets.data[s] == setID;
        }
        return n;
    }
};

// The key handed to the program, seen before any handler runs.
struct KeySeen : QObject {
    bool seen = false;
    bool eventFilter(QObject*, QEvent* e) override {
        // A shortcut's key comes as its override query first, and never as a press.
        if ((e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) &&
            static_cast<QKeyEvent*>(e)->key() == Qt::Key_V &&
            (static_cast<QKeyEvent*>(e)->modifiers() & Qt::ControlModifier))
            seen = true;
        return false;
    }
};

int gNextTarget = 0;

void copyOurs(benchmark::State& state) {
    Ours ours(state);
    QByteArray text, block;
    (void)ours.copy(&text, &block);  // warm
    for (auto _ : state) {
        const double ms = ours.copy(&text, &block);
        if (ms < 0 || block.isEmpty()) state.SkipWithError("the copy did not reach xclip");
        noteMs(state, "copy/quorvane", ms);
    }
    if (getenv("QV_BENCH_DEBUG")) std::fprintf(stderr, "ours: %.300s\n", text.constData());
    gOurText = text;
    gBytes["text/quorvane"] = size_t(text.size());
    gBytes["type/quorvane"] = size_t(block.size());
}

void pasteOurs(benchmark::State& state) {
    Ours ours(state);
    QByteArray text, block;
    if (ours.copy(&text, &block) < 0) state.SkipWithError("the copy did not reach xclip");
    KeySeen keys;
    qApp->installEventFilter(&keys);
    for (auto _ : state) {
        if (gNextTarget >= kTargets) {
            state.SkipWithError("no empty set left (more --reps than sets)");
            break;
        }
        const uint32_t target =
            ours.db()->findName(ztid::kSetName, targetName(gNextTarget++).c_str());
        if (target == 0 || !ours.empty(target) || !ours.choose(target))
            state.SkipWithError("no target set");
        keys.seen = false;
        const qvbench::SyncSpan syncs;
        const auto t0 = Clock::now();
        if (!press("ctrl+v") || !waitUntil([&] { return keys.seen && ours.idle(); }))
            state.SkipWithError("the paste did not end");
        noteMs(state, "paste/quorvane",
               std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        qvbench::noteSide("paste/quorvane", qvbench::cacheKiB(*ours.db()), syncs.taken(), 1);
        if (ours.members(target) != gOptions.records)
            state.SkipWithError("the paste did not add every record");
    }
    qApp->removeEventFilter(&keys);
}

// ---- the peer ----

struct Peer {
    QSqlQueryModel model;
    QTableView table;
    sqlite3* db = nullptr;
    QShortcut copyKey{QKeySequence::Copy, &table};
    QShortcut pasteKey{QKeySequence::Paste, &table};
    bool pasted = false;
    bool failed = false;
    int64_t nextSet = 900000;

    Peer() {
        QSqlQuery q(QSqlDatabase::database("peer"));
        QString sql = "SELECT record";
        for (int c = 0; c < kFields; ++c) sql += ", c" + QString::number(c);
        // In our list's order: by the first column's key.
        (void)q.exec(sql + " FROM shown ORDER BY k0, record");
        model.setQuery(std::move(q));
        while (model.canFetchMore()) model.fetchMore();
        table.setModel(&model);
        table.setColumnHidden(0, true);
        table.resize(1000, 700);
        table.show();
        table.selectAll();
        if (sqlite3_open((base() + ".sqlite").c_str(), &db) != SQLITE_OK ||
            !qvbench::execSql(db, "PRAGMA synchronous=FULL"))
            failed = true;
        QObject::connect(&copyKey, &QShortcut::activated, [this] { copy(); });
        QObject::connect(&pasteKey, &QShortcut::activated, [this] { paste(); });
    }
    ~Peer() { sqlite3_close(db); }

    // The selected rows as TAB text with the titles first, beside their IDs.
    void copy() {
        QString text;
        for (int c = 0; c < kFields; ++c)
            text += QString::fromStdString(qv::ansiToUtf8(generator().fieldName(uint32_t(c)))) +
                    (c + 1 < kFields ? "\t" : "\r\n");
        QByteArray ids;
        const QModelIndexList rows = table.selectionModel()->selectedRows(0);
        for (const QModelIndex& row : rows) {
            const uint32_t id = model.data(row).toUInt();
            ids.append(reinterpret_cast<const char*>(&id), sizeof id);
            for (int c = 0; c < kFields; ++c)
                text += model.data(model.index(row.row(), c + 1)).toString() +
                        (c + 1 < kFields ? "\t" : "\r\n");
        }
        auto* data = new QMimeData;
        data->setText(text);
        data->setData(kPeerType, ids);
        QApplication::clipboard()->setMimeData(data);
    }
    // The IDs on the clipboard join a new set: a membership row each, in one transaction.
    void paste() {
        const QByteArray ids = QApplication::clipboard()->mimeData()->data(kPeerType);
        const int64_t set = nextSet++;
        sqlite3_stmt* insert = nullptr;
        bool ok = qvbench::execSql(db, "BEGIN") &&
                  sqlite3_prepare_v2(db,
                                     "INSERT INTO rows(record, field, position, value, key) "
                                     "SELECT record, ?, 65024, value, key FROM rows "
                                     "WHERE record = ? AND field = ? AND position = 1",
                                     -1, &insert, nullptr) == SQLITE_OK;
        for (qsizetype i = 0; ok && i + 4 <= ids.size(); i += 4) {
            uint32_t id = 0;
            std::memcpy(&id, ids.constData() + i, 4);
            sqlite3_bind_int64(insert, 1, set);
            sqlite3_bind_int64(insert, 2, id);
            sqlite3_bind_int64(insert, 3, generator().fieldID(0));
            ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        }
        sqlite3_finalize(insert);
        ok = ok && qvbench::execSql(db, "COMMIT");
        failed = failed || !ok;
        pasted = true;
    }
    int64_t members(int64_t set) {
        sqlite3_stmt* q = nullptr;
        int64_t n = -1;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM rows WHERE field = ?", -1, &q, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_int64(q, 1, set);
            if (sqlite3_step(q) == SQLITE_ROW) n = sqlite3_column_int64(q, 0);
        }
        sqlite3_finalize(q);
        return n;
    }
};

void copyPeer(benchmark::State& state) {
    Peer peer;
    QByteArray text, block;
    (void)copyThrough(peer.table, kPeerType, 0, &text, &block);  // warm
    for (auto _ : state) {
        const double ms = copyThrough(peer.table, kPeerType, 0, &text, &block);
        if (ms < 0 || block.isEmpty()) state.SkipWithError("the copy did not reach xclip");
        noteMs(state, "copy/sqlite", ms);
    }
    if (getenv("QV_BENCH_DEBUG")) std::fprintf(stderr, "peer: %.300s\n", text.constData());
    gPeerText = text;
    gBytes["text/sqlite"] = size_t(text.size());
    gBytes["type/sqlite"] = size_t(block.size());
}

void pastePeer(benchmark::State& state) {
    Peer peer;
    QByteArray text, block;
    if (copyThrough(peer.table, kPeerType, 0, &text, &block) < 0)
        state.SkipWithError("the copy did not reach xclip");
    for (auto _ : state) {
        // The set starts empty (an earlier run may have filled it in the kept database).
        if (!qvbench::execSql(peer.db,
                              "DELETE FROM rows WHERE field = " + std::to_string(peer.nextSet)))
            state.SkipWithError("the peer's set could not be emptied");
        peer.pasted = false;
        peer.table.activateWindow();
        if (!waitUntil([&] { return peer.table.isActiveWindow(); }))
            state.SkipWithError("the table is not active");
        const qvbench::SyncSpan syncs;
        const auto t0 = Clock::now();
        if (!press("ctrl+v") || !waitUntil([&] { return peer.pasted; }) || peer.failed)
            state.SkipWithError("the paste failed");
        noteMs(state, "paste/sqlite",
               std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        qvbench::noteSide("paste/sqlite", qvbench::cacheKiB(peer.db), syncs.taken(), 1);
        if (peer.members(peer.nextSet - 1) != int64_t(gOptions.records))
            state.SkipWithError("the paste did not add every record");
    }
}

void printFigures() {
    std::printf("\n%-8s %14s %14s %8s\n", "figure", "quorvane ms", "sqlite ms", "ratio");
    for (const char* figure : {"copy", "paste"}) {
        auto mine = gMs.find(std::string(figure) + "/quorvane");
        auto theirs = gMs.find(std::string(figure) + "/sqlite");
        if (mine == gMs.end() || theirs == gMs.end()) continue;
        const double a = qvbench::median(mine->second), b = qvbench::median(theirs->second);
        std::printf("%-8s %14.2f %14.2f %8.3g\n", figure, a, b, b / a);
    }
    if (!gOurText.isEmpty() && !gPeerText.isEmpty())
        std::printf("the same text on both sides: %s\n", gOurText == gPeerText ? "yes" : "NO");
    for (const char* engine : {"quorvane", "sqlite"})
        if (gBytes.count(std::string("text/") + engine))
            std::printf("bytes on the clipboard (%s): text %zu, records' type %zu\n", engine,
                        gBytes[std::string("text/") + engine],
                        gBytes[std::string("type/") + engine]);
}

}  // namespace

int main(int argc, char** argv) {
    // A real X server: xvfb-run's own when none is given.
    if (!getenv("DISPLAY") && !getenv("QV_BENCH_UNDER_XVFB")) {
        setenv("QV_BENCH_UNDER_XVFB", "1", 1);
        std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                                const_cast<char*>("-s"),
                                const_cast<char*>("-screen 0 1024x768x24 -nolisten tcp")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::perror("xvfb-run");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    uint32_t records = 10000;
    std::vector<char*> rest = qvbench::takeFlags(
        argc, argv,
        {qvbench::countFlag("--records", &records), qvbench::numberFlag("--reps", &gReps, 1),
         qvbench::textFlag("--dir", &gDir)});
    gOptions.records = records;
    if (gReps + 1 > kTargets) gReps = kTargets - 1;
    const qvbench::BenchFolder folder(gDir);
    if (!folder.ok()) return 1;
    gDir = folder.path();
    // The program's settings in the run's folder, not the user's.
    const std::string home = gDir + "/home";
    setenv("QUORVANE_HOME", home.c_str(), 1);
    qvbench::countSqliteSyncs();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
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
    qv::RegistryStore store(qv::RegistryStore::defaultPath());
    gStore = &store;
    qvbench::runFigures(rest,
                        {{"copy/quorvane", copyOurs},
                         {"copy/sqlite", copyPeer},
                         {"paste/quorvane", pasteOurs},
                         {"paste/sqlite", pastePeer}},
                        gReps);
    printFigures();
    qvbench::printSides({"paste"}, 8);
    std::printf("(medians of %d runs; %u records of %d fields, xdotool keys, xclip reads)\n", gReps,
                records, kFields);
    QSqlDatabase::removeDatabase("peer");
    return 0;
}
