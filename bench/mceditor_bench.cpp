// The macro editor on a 10,000-key macro, against SQLite keeping the same macro.
//
//   open_save  the editor's model opens the stored macro      vs  one transaction reads the
//              (its text from the chunks) and OK stores it         macro's chunk rows, deletes
//              again: the text compiled, the chunks and lists      them and inserts the same
//              replaced under one counted lock, one commit         chunks again, one commit
//              (chunks equal to the stored ones stay)
//   open_edit_save  the same, the typed letters' case turned   vs  the same as above
//              before OK: every chunk is written again
//
// The macro: 10,000 key presses recorded as a keyboard gives them (a key down and its key up),
// typed letters with a Return and an F5 among them, in chunks of at most 2,800 bytes. The
// figures are milliseconds per open and save, each side's median over the iterations; the goal
// is 100 ms.
//
// Flags besides Google Benchmark's own: --keys=10000.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/benchrun.h"
#include "bench/support/quiet_dialogs.h"
#include "dialogs/mceditor/dlg_mceditor.h"
#include "macros/hook/key_layout.h"
#include "macros/mc_macro.h"
#include "macros/mc_macro_list.h"
#include "macros/mc_text.h"
#include "ztdb/file/access_bits.h"
#include "ztdb/file/ztfile.h"

namespace {

using Clock = std::chrono::steady_clock;

long gKeys = 10000;
std::string gFolder;

// The editor's form pressing OK at once, the typed letters' case turned first when asked.
struct OkForms : qv::DialogForms {
    bool edit = false;
    int showModal(qv::TDlgFormModel& form) override {
        if (auto* editor = dynamic_cast<qv::TfrmDlgMCEditorModel*>(&form); editor && edit) {
            std::string text = editor->text();
            bool quoted = false;
            for (char& c : text) {
                if (c == '"') quoted = !quoted;
                if (quoted && std::isalpha(static_cast<unsigned char>(c))) c ^= 0x20;
            }
            editor->setText(text);
        }
        form.wizardOK();
        return form.modalResult() == qv::kModalNone ? qv::kModalCancel : form.modalResult();
    }
};

// The chunks of the recorded keys.
std::vector<std::vector<uint8_t>> recordedChunks(long keys) {
    std::vector<std::vector<uint8_t>> chunks(1);
    const uint8_t cycle[] = {'H', 'E', 'L', 'L', 'O', 13, 'W', 'O', 'R', 'L', 'D', 116};
    for (long i = 0; i < keys; ++i) {
        const uint8_t vk = cycle[size_t(i) % sizeof cycle];
        const uint8_t scan = uint8_t(qv::MapVirtualKeyA(vk, 0));
        for (uint16_t message : {qv::kMsgKeyDown, qv::kMsgKeyUp}) {
            uint8_t entry[qv::MCSsmg::kSize];
            qv::MCSsmg{message, vk, scan, 1}.toBytes(entry);
            chunks.back().insert(chunks.back().end(), entry, entry + sizeof entry);
        }
        if (chunks.back().size() >= qv::ConvertSequence::kSaveAt) {
            chunks.back().push_back(uint8_t(qv::kEntryEnd & 0xFF));
            chunks.back().push_back(uint8_t(qv::kEntryEnd >> 8));
            chunks.emplace_back();
        }
    }
    chunks.back().push_back(uint8_t(qv::kEntryEnd & 0xFF));
    chunks.back().push_back(uint8_t(qv::kEntryEnd >> 8));
    return chunks;
}

void report(benchmark::State& state, std::vector<double>& ms) {
    state.counters["median_ms"] = qvbench::median(ms);
    state.counters["keys"] = double(gKeys);
}

void openSave(benchmark::State& state, bool edit) {
    const std::string base = gFolder + "/ours";
    qvbench::removeDatabaseFiles(base);
    ZTFile file(base.c_str());
    if (!file.create(3, 30, 30) || file.open(3, false) != 3) {
        state.SkipWithError("database");
        return;
    }
    file.setAccess(access_bit::kAll);
    qv::MCMacro macro(&file);
    macro.setName("Long");
    if (!macro.write(true) || !macro.rewriteSequence(recordedChunks(gKeys))) {
        state.SkipWithError("seed");
        return;
    }
    qvbench::QuietDialogs dialogs;
    OkForms forms;
    forms.edit = edit;
    qv::TdlgMCEditor dlg(dialogs);
    dlg.setForms(&forms);
    // The first save turns the recorded chunks into the text's; what a save changes after
    // that, once before the timed ones: the chunks written anew.
    if (!dlg.execute(&macro, {})) state.SkipWithError("not stored");
    const auto before = macro.readChunks();
    if (!dlg.execute(&macro, {})) state.SkipWithError("not stored");
    const auto after = macro.readChunks();
    size_t changed = 0;
    for (size_t i = 0; i < after.size(); ++i)
        changed += i >= before.size() || before[i] != after[i];
    state.counters["chunks"] = double(after.size());
    state.counters["rewritten"] = double(changed);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!dlg.execute(&macro, {})) state.SkipWithError("not stored");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    report(state, ms);
}

void BM_OpenSave_Ours(benchmark::State& state) {
    openSave(state, false);
}

void BM_OpenEditSave_Ours(benchmark::State& state) {
    openSave(state, true);
}

void BM_OpenSave_Sqlite(benchmark::State& state) {
    const std::string path = gFolder + "/peer.sqlite";
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        state.SkipWithError("sqlite");
        return;
    }
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE chunks(macro INTEGER, sub INTEGER, bytes BLOB,"
                 " PRIMARY KEY(macro, sub));",
                 nullptr, nullptr, nullptr);
    const auto chunks = recordedChunks(gKeys);
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO chunks VALUES(1, ?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "SELECT bytes FROM chunks WHERE macro=1 ORDER BY sub", -1, &select,
                       nullptr);
    auto write = [&](const std::vector<std::vector<uint8_t>>& rows) {
        sqlite3_exec(db, "BEGIN; DELETE FROM chunks WHERE macro=1;", nullptr, nullptr, nullptr);
        int sub = 1;
        for (const auto& chunk : rows) {
            sqlite3_bind_int(insert, 1, sub++);
            sqlite3_bind_blob(insert, 2, chunk.data(), int(chunk.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    };
    write(chunks);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<std::vector<uint8_t>> read;
        while (sqlite3_step(select) == SQLITE_ROW) {
            const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0));
            read.emplace_back(p, p + sqlite3_column_bytes(select, 0));
        }
        sqlite3_reset(select);
        write(read);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
    sqlite3_close(db);
    report(state, ms);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args =
        qvbench::takeFlags(argc, argv, {qvbench::numberFlag("keys", &gKeys, 1)});
    qvbench::BenchFolder folder("");
    if (!folder.ok()) return 1;
    gFolder = folder.path();
    benchmark::RegisterBenchmark("open_save/ours", BM_OpenSave_Ours)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("open_save/sqlite", BM_OpenSave_Sqlite)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("open_edit_save/ours", BM_OpenEditSave_Ours)
        ->Unit(benchmark::kMillisecond);
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
