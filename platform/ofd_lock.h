#pragma once
// Byte-range locks that belong to one open file description.
//
// Classic fcntl record locks belong to the process: closing any descriptor of
// a file drops every lock the process holds on it, and two handles of one
// process never exclude each other. Open-file-description locks (F_OFD_*)
// belong to the descriptor's open file description instead, so every handle
// opened with its own open() call locks against every other one, in this
// process or another.
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

enum class OfdResult { ok, busy, failed };

// Tries once to lock [start, start + length); exclusive needs a descriptor
// open for writing, shared one open for reading. busy: another description
// holds a conflicting lock. failed: the system refused for another reason
// (errno says why).
OfdResult ofdTryLock(int fd, int64_t start, int64_t length, bool exclusive);

// Waits until [start, start + length) can be locked, then locks it; true on success. The wait
// ends when the holding description is closed, which also happens when its process dies.
bool ofdLockWait(int fd, int64_t start, int64_t length, bool exclusive);

// Releases [start, start + length) held by this description; true on success.
bool ofdUnlock(int fd, int64_t start, int64_t length);

// A byte range of a file named by its path.
struct OfdRange {
    std::string path;
    int64_t start;
    int64_t length;
};

// Waits, through open file descriptions of its own, until no description (the caller's ones
// included) holds an exclusive lock over each range in turn, without polling: the system wakes
// the wait when the holder lets go or dies. Takes nothing. False when a file cannot be opened
// or the system refuses the wait.
bool ofdAwaitFree(const std::vector<OfdRange>& ranges);

// What waits beside ofdAwaitFreePaced: gets the milliseconds to wait, false to give up.
using OfdPace = bool (*)(void* context, int milliseconds);

// ofdAwaitFree on a thread of its own, while this thread calls pace(context, milliseconds)
// after each look that found the ranges still held. True when they were found free, or when
// the thread could not wait (after one call of pace, so that a caller trying again is paced as
// a poll would be); false when pace gave up. A thread given up on ends by itself once the
// ranges are free.
bool ofdAwaitFreePaced(const std::vector<OfdRange>& ranges, int milliseconds, OfdPace pace,
                       void* context);

// True when another open file description holds a lock on the range that
// would conflict with an exclusive lock (that is, any lock at all). Locks of
// this description are not counted. False also when the test itself fails.
bool ofdHeldByOther(int fd, int64_t start, int64_t length);

}  // namespace qv
