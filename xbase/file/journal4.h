#pragma once
// Commit journal: one synced record per commit in place of a sync of every file written.
//
// A journal serves a fixed set of files (slots). While a span is open (journal4begin), every
// write of an attached file is held in memory instead of reaching the file; reads and lengths
// of the file see the held bytes. journal4commit appends the held writes as one record to the
// journal file and syncs it (the commit point), then writes them in place without a sync, and
// marks the record applied. A write over bytes that a held write holds already (a block
// written back again) is laid into that write instead of held again, as a spill lays it over
// its copy: in place the span's bytes end as its last writes left them, and its writes over a
// file's first bytes that go last (file4 lastBytes: an index's change counter) stay after
// every other. Between those, the held writes cover no byte twice and go in place by file and
// position, adjacent blocks in one transfer (the block buffer writes them back in any order
// anyway). A checkpoint syncs the files and empties the journal; it runs when the
// journal passes its limit and when asked.
//
// Whoever holds the lock that serialises writers recovers (journal4recover): a committed
// record not marked applied is written in place again, and after a restart of the machine
// (another boot id in the header) every record since the checkpoint is, since the in-place
// writes made without a sync may be lost while the marks survived. A torn or damaged record
// ends the journal: it never became a commit. Replay writes whole images, so it may run twice.
//
// A span is one commit however much it writes. Held bytes past journal4holdLimit spill: they
// go to the journal as continuing records (a marker of their own, a few KiB of entries each,
// unsynced, nothing written in place) and leave memory; the writer reads them back from the
// journal, between the disk and what it holds now. Bytes the span spilled before are written
// over their copy in the record that holds it (whose checksum is made again) instead of
// appended again, so that a group grows with the bytes its span touches, not with how often
// it spills them; writes over a file's first bytes that go last are appended all the same. A
// held length spills at once, so that the writes after it are held afresh. The commit that
// ends the span spills what it holds, syncs the group (so that its end is never whole on disk
// without the rest), appends the group's end (a record of no entries), syncs it (the commit
// point of the whole group), writes the group in place in order and marks it applied.
// Recovery replays whole groups only: continuing records with no end after them (a writer
// ended in its span, or amid a write over one of them; a discarded span) never became a
// commit. A build that knows no continuing record finds the journal's end at the group's
// first. No checkpoint runs inside a group; the journal grows to hold it and the commit's
// checkpoint cuts it back. Journal offsets are 64-bit: a group may pass 2 GiB (the files'
// own positions stay 32-bit, which bounds it). The block buffer may write dirty blocks back in
// any order within the span: none of them reaches the files before the commit.
//
// The files may keep a stamp (journal4stampFiles) that binds the journal to them: the first commit
// after a checkpoint gives them a new one, synced in place before the record's sync makes the
// journal's header naming it last (a commit that cannot write the header leaves the files' stamps
// as they were), so that a copy of the files taken at the checkpoint (a backup) never carries the
// stamp of a record made after it. A rewrite of the files under the lock may give them the new
// stamp itself, synced with the rewrite (journal4takeStamp): that lock's first commit then
// renews nothing. Recovery replays records only into files that carry the stamp
// they were made for; a journal whose records belong to other files is copied aside (never
// replayed, never deleted) and emptied. A header without a stamp (earlier builds) binds to any
// files.
//
// Beside the journal lies the database's change sequence (file4seq, file4.h): a file of one
// page that every handle of a shared open maps and nobody syncs. Commits and replays move it
// around their in-place writes. It is made long enough under the lock and never cut.
#include <cstdint>

#include "xbase/core/fwd4.h"
#include "xbase/file/file4.h"

struct iovec;

constexpr int journal4slots = 4;
constexpr int32_t journal4headerSize = 1024;  // the header sector and the applied-mark sector
constexpr int32_t journal4seqSize = 4096;     // the sequence file's mapped page

struct journal4held;

struct journal4 {
    file4 file;  // the journal file, unbuffered
    env4* env;
    file4* files[journal4slots];       // the live handles of the slots (may be null)
    char* names[journal4slots];        // their names, for a replay (library memory)
    journal4held* held;                // writes of the open span not yet committed
    int8_t open;                       // the journal file is open
    int8_t holding;                    // a span is open: writes of attached files are held
    int8_t ready;                      // the header was read under the lock: end and seq hold
    int64_t end;                       // where the next record goes
    uint64_t seq;                      // the sequence number of the last record
    uint64_t checkpointSeq;            // records up to it are in the files, synced
    int64_t limit;                     // journal length past which a commit checkpoints
    int32_t commits;                   // records this handle appended since its last checkpoint
    int seqFd;                         // the sequence file, -1 when it cannot be had
    int8_t seqWritable;                // opened for writing
    char* seqName;                     // its name (library memory)
    void* page;                        // its mapped page, or null
    file4seq changes;                  // the change sequence (word null while unmapped)
    int64_t length;                    // the journal file's length as last seen, -1 unknown
    char* map;                         // a shared read-only map of the journal, or null
    int8_t mapOff;                     // it cannot be mapped: reads take the system call
    int32_t readsBeforeMap;            // header reads taken with the system call so far
    int32_t stampAt[journal4slots];    // where each slot's file keeps the stamp; -1 none
    int8_t stampBinds[journal4slots];  // the slot's stamp decides where records replay
    uint64_t stamp;                    // the stamp the records since the checkpoint belong to
    uint64_t renewedFrom;              // the stamp a renewal under way replaces (0 none)
    int8_t bound;                      // this handle found under the lock that they belong here
    int8_t setAside;  // recovery set aside a journal of other files (its caller clears it)
    // Recovery found the journal damaged before its end (a whole later record beyond one that
    // does not read): it replayed the commits before the damage, never cutting a file, and
    // set the journal aside (setAside too). Its caller clears it.
    int8_t damaged;
    // A commit of the open span failed, or its held writes were discarded: nothing more of the
    // span reaches the files (see journal4commit) until the next journal4begin.
    int8_t failed;
    // The files took the header's stamp in writes synced before any commit (journal4takeStamp):
    // the first commit of this hold of the lock renews nothing. Cleared by that commit and at
    // the span's end; a caller whose files lost those writes clears it.
    int8_t stampTaken;
    // At its close this handle left its checkpoint to another handle of the process on the
    // same database (journal4passCheckpoint).
    int8_t passed;
};

// Opens (creating when missing) the journal `name`, and its change sequence `seqName`, for the
// files named in `names` (null for an unused slot): 0 or an error. A read-only environment
// opens those that are there, for the change sequence only.
[[nodiscard]] int32_t journal4open(journal4* j, env4* env, const char* name, const char* seqName,
                                   const char* const names[journal4slots]);
// The files keep their stamp: 8 bytes at at[i] of slot i's file (-1: that file keeps none).
// Set after journal4open, before the first recovery. binds (null: every slot) names the slots
// whose stamp binds the records to the files; the others only carry the stamp along (renewed
// with it), so that a file of another origin there never keeps committed records out.
void journal4stampFiles(journal4* j, const int32_t at[journal4slots],
                        const bool binds[journal4slots] = nullptr);
// A stamp that no files carried before: random, never 0.
uint64_t journal4newStamp();
// Forgets held writes, detaches the files and closes the journal file.
void journal4close(journal4* j);
// Holds the writes of `f` under spans as slot `slot` (f null detaches the slot).
void journal4attach(journal4* j, int slot, file4* f);

// Without the lock, a hint: true when the journal may hold records not in place, or records
// of another boot. journal4recover decides under the lock.
bool journal4mayNeedRecovery(journal4* j);
// Under the lock: reads the header, replays what must be replayed (through handles of its own)
// and checkpoints after a replay. 0 nothing replayed, 1 replayed (the caller's view of the
// files is stale), or an error; a damaged header is reset after the files are synced (2). A
// journal whose records belong to files of another stamp is set aside first (setAside
// becomes 1; nothing replayed).
[[nodiscard]] int32_t journal4recover(journal4* j);

// Under the lock, around in-place writes of the journal's files made outside a commit (a
// repair, a rewrite, a restore): readers stop trusting single reads of the disk from begin
// to end. begin maps the sequence when it is not yet: 0, or an error when it cannot be had
// (no write may then be made, since other handles may trust theirs).
[[nodiscard]] int32_t journal4beginChange(journal4* j);
void journal4endChange(journal4* j);
// Maps the change sequence where its file is long enough already, for a handle that may not
// take the lock (a reader): true when mapped.
bool journal4mapSequence(journal4* j);

// A writing handle about to close, with no span open: true when another writing handle of
// this process on the same database stays open, which from now on owes the checkpoint this
// one would have made (journal4checkpointOwed) at its own close; it may also make one sooner,
// when its commits pass its limit. False: this handle checkpoints itself. Skipping a
// checkpoint loses nothing: every record stays in the journal, applied, until one is made.
// For the same reason a commit past its handle's limit leaves the checkpoint to such a handle
// while the journal stays within journal4longLimit.
bool journal4passCheckpoint(journal4* j);
// True when a handle closed before left its checkpoint to those still open (until one is made).
bool journal4checkpointOwed(const journal4* j);

// Under the lock, after journal4recover: holds writes of the attached files until commit.
void journal4begin(journal4* j);
// Commits the held writes (nothing held: nothing written): 0 or an error, when nothing of the
// held writes reached the files and the held writes are gone. A span whose commit failed
// commits nothing more: a later write may stand on one that was lost, so every later commit of
// the span drops what it holds and fails too.
[[nodiscard]] int32_t journal4commit(journal4* j);
// Forgets the held writes: none of them reaches the files, nor anything more of the span.
void journal4discard(journal4* j);
// Under the lock, by a handle letting go of what a failed span left in its memory: from now on
// every write of the attached files is held and dropped, none reaches them (the span fails),
// until the next journal4begin or journal4close.
void journal4abandon(journal4* j);
// Ends the span: held writes are committed first (0 or the commit's error; an error too when
// the span failed before).
[[nodiscard]] int32_t journal4end(journal4* j);
// Under the lock: syncs every file of the journal, then empties the journal and syncs that. An
// error, with nothing done, inside a group (a span that spilled and has not committed).
[[nodiscard]] int32_t journal4checkpoint(journal4* j);
// Under the lock, with no span open, when a synced copy of the files as they stand now (a
// pack's) will stand in for them until they are synced: empties the journal and syncs it, without
// a sync of the files. Every record is in place already, and a crash before the files reach the
// disk finds the copy and writes it back.
[[nodiscard]] int32_t journal4checkpointCovered(journal4* j);
// Under the lock, with no span open and the journal empty (just checkpointed), by a caller
// rewriting the files: the header names `stamp` from now on, which the caller writes into
// every stamped file itself and syncs before the next commit, so that this commit need not
// renew the stamp (a copy of the files taken before carries the old one). The stamp holds
// for that commit only. 0 or an error (the header as it was, as far as the disk lets it).
[[nodiscard]] int32_t journal4takeStamp(journal4* j, uint64_t stamp);

// Under the lock, by a handle that found the files' stamps at odds: a renewal of the stamp
// (the first commit after a checkpoint) ended between its files leaves some carrying the
// header's new stamp and the others the stamp the header says it replaced, with no record made
// under the new one. The renewal is finished: every stamped file gets the header's stamp,
// synced. 1 when it was finished, 0 when the files are not in that state (a file carrying any
// other stamp came from elsewhere and is left alone), or an error.
[[nodiscard]] int32_t journal4settleStamps(journal4* j);

// The file layer's side (file4.cpp): true when this write of `f` is held. Asked at every read
// and write of a file: inline.
inline bool journal4holds(const file4* f) {
    return f->journal != nullptr && f->journal->holding;
}
// Holds a write of `f` (journal4holds true): 0, or an error when memory runs out.
[[nodiscard]] int32_t journal4hold(file4* f, int32_t pos, const void* data, int32_t n);
// Holds a new length of `f` (spilling what is held, with it): 0 or an error.
[[nodiscard]] int32_t journal4holdLength(file4* f, int32_t length);
// Lays the span's bytes of `f` (spilled, then held) over a read of `n` bytes at `pos` that got
// `got` bytes from the disk: the bytes the read covers now, or 0 with the error raised when a
// spilled record cannot be read back.
int32_t journal4overlay(const file4* f, int32_t pos, void* data, int32_t n, int32_t got);
// The length of `f` under the span, whose disk holds `disk` bytes.
int64_t journal4heldLength(const file4* f, int64_t disk);
// The file is about to close: its held writes are committed and its slot let go.
[[nodiscard]] int32_t journal4forget(file4* f);

// The journal's own file (no span holds it) may pass 2 GiB (file4.cpp): file4writeLow at a
// 64-bit position, through the same test hooks; and a read by system calls alone, never
// through a map (bytes read, short at the end; -1 while an error is pending, or the error).
[[nodiscard]] int32_t file4writeLowAt(file4* f, int64_t pos, const void* buffer, int32_t n);
[[nodiscard]] int32_t file4readLowAt(file4* f, int64_t pos, void* buffer, int32_t n);
// Writes `count` pieces that follow each other on disk from `pos` (a run of adjacent blocks) in
// as few system calls as it can, outside any span: the bytes written (the pieces are used up as
// far as they went). The test hooks take the whole run for one write.
[[nodiscard]] int32_t file4writeLowGather(file4* f, int64_t pos, struct iovec* pieces, int count);

// The machine's boot id, as the journal header records it; a test may pretend another boot.
const char* journal4bootId();
void journal4setBootIdForTest(const char* id);
// Held bytes past which a span spills what it holds to the journal. A span under it commits
// with one sync and writes in place from memory; one past it syncs its group first, reads its
// spilled records back and writes over them again as it goes on (a paste of ten thousand
// records into a set holds about 9 MiB). A long import spills all the same: past this, a
// larger buffer only copies its bytes through colder memory.
constexpr int64_t journal4holdLimit = int64_t{16} << 20;
// A test may spill at fewer bytes (0: journal4holdLimit again).
void journal4setHoldLimitForTest(int64_t bytes);
// The journal length past which a long writer's commit checkpoints (its handle's limit).
constexpr int64_t journal4longLimit = int64_t{64} << 20;
