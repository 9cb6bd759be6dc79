// A long locked check (and a pack's record checks) gives the lock to a process that waits for it:
// the other process writes, and what it wrote survives the rest of the maintenance.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "date_order_pin.h"
#include "maintenance_helpers.h"
#include "xbase/child_process.h"
#include "ztrec_helpers.h"

namespace {

// Tells the writer to go at the first report of the check, then slows the check down (10 ms a
// unit) until the writer says it wrote, so that the check outlasts a few of its yields.
struct Pacer {
    Child* writer;
    int reports = 0;
    bool sent = false;
    bool wroteDuringCheck = false;
    uintptr_t percentAtWrite = 0;
    static uint32_t callback(uint32_t code, uintptr_t, uintptr_t percent, void* context) {
        auto* self = static_cast<Pacer*>(context);
        if (code != kZTCodeProgress || ++self->reports < 2) return 0;  // 1: the tag rebuild
        if (!self->sent) {
            self->writer->send('g');
            self->sent = true;
        }
        if (!self->wroteDuringCheck) {
            if (self->writer->ready()) {
                self->wroteDuringCheck = self->writer->receive() == 'w';
                self->percentAtWrite = percent;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return 0;
    }
};

}  // namespace

// With pack as well: the record checks share the copy that the making of the tags takes until
// the writer waits, and the writer's row survives the pack that follows.
TEST(ZTMaintenanceProcesses, AnotherProcessWritesDuringALongCheckAndItsRowsSurvive) {
    DateOrderPin pin(false);
    for (const bool pack : {false, true}) {
        SCOPED_TRACE(pack ? "pack and check" : "check");
        TempDir dir;
        const std::string base = writePackable(dir, 600);
        Child writer([&](int in, int out) {
            ZTFile file(base.c_str());
            if (file.open(3, false) != 3) _exit(2);
            answer(out, 'r');
            if (await(in) != 'g') _exit(2);
            // Waits for the lock the check holds, a try every 100 ms.
            if (addValue(file, 1004, 1002, 1, "written meanwhile") == 0) _exit(3);
            answer(out, 'w');
            (void)await(in);
        });
        ASSERT_EQ(writer.receive(), 'r');
        Pacer pacer{&writer};
        {
            ZTFile file(base.c_str());
            ASSERT_EQ(file.open(3, false), 3u);
            ZTMaintenance job(&file, false, pack, true, false, 1);
            ASSERT_TRUE(job.start(&Pacer::callback, &pacer));
            EXPECT_FALSE(job.hasFailed());
            EXPECT_FALSE(file.hasPackCopy());
        }
        EXPECT_TRUE(pacer.wroteDuringCheck);
        // The pack's record checks are the first third of its units: the writer had its turn
        // there, not only once the pack was over.
        if (pack) {
            EXPECT_LT(pacer.percentAtWrite, 33u);
        }
        writer.send('e');
        const dbcheck::Report after = dbcheck::checkDatabase(base);
        EXPECT_TRUE(after.sound()) << after.text();
        const auto rows = rowsOf(after, 1004, 1002);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(textOf(after, rows.back().e), "written meanwhile");
    }
}
