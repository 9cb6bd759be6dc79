#pragma once
// ZTExchangeProgress: how a reader or writer tells the job that drives it how far it is, and
// learns that it must stop. The job answers; nothing here touches a window.
//
// ZTPercent turns 64-bit counts (bytes, values, records) into a percent and reports only when
// the percent changes: at most 101 reports a pass, however large the source.
#include <cstdint>

class ZTExchangeProgress {
  public:
    virtual ~ZTExchangeProgress() = default;
    // A pass over the source or the records begins (1-based, of passes).
    virtual void passStarted(int pass, int passes) {
        (void)pass;
        (void)passes;
    }
    // The percent done moved to `percent` (0 to 100). False: stop at once.
    virtual bool progressed(int percent) = 0;
};

class ZTPercent {
  public:
    // done * 100 / total in 64 bits, 0 when total is 0, never above 100.
    static int of(int64_t done, int64_t total) {
        if (total <= 0 || done <= 0) return 0;
        if (done >= total) return 100;
        // done * 100 would overflow only past 92 petabytes; divide first there.
        return done < INT64_MAX / 100 ? int(done * 100 / total) : int(done / (total / 100));
    }
    // True when the percent differs from the last one reported (and notes it).
    bool changed(int percent) {
        if (percent == last_) return false;
        last_ = percent;
        return true;
    }
    void reset() { last_ = -1; }

  private:
    int last_ = -1;
};
