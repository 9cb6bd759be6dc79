#pragma once
// TZTAsciiExport: the writer of delimited text, to a file or to the clipboard.
//
// A line per record (and first the field names when asked), ended by CR LF: the fields joined
// by TAB, several values of one field by '|'; comma-separated, each field in double quotes with
// its quotes doubled, joined by ','. A TAB in a value is written as a blank. A line break of a
// value (the stored break mark) is CR LF inside its quotes when comma-separated, so that readers
// of CSV and the import give it back; tab-delimited text has no quotes to hold one, and keeps
// the mark (the pilcrow). A file is UTF-8 without a byte-order mark;
// the clipboard gets the same UTF-8 as plain text, then the result under the program's private
// format with a last byte telling whether the records were cut. Nothing reaches the clipboard,
// or the destination file, unless the export completes. A copy holds the clipboard from the
// writer's making to its close, so that others find it busy meanwhile.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "exchange/ztclientexport.h"
#include "ztdb/cursors/ztset.h"
#include "ztdb/util/ztclipboard.h"

class ZTResult;

class TZTAsciiExport : public TZTClientExport {
  public:
    static constexpr const char* kClipboardFormat = "Quorvane Clipboard Format";

    // An empty file name writes to the clipboard (result: what the private format carries, taken
    // as it stands now, so that the result and its database may go before the export ends).
    TZTAsciiExport(const char* fileName, bool exportNames, bool commaSeparated,
                   const void* owner = nullptr, const ZTResult* result = nullptr, bool cut = false);
    ~TZTAsciiExport() override;

    bool destinationExist() override;
    bool open(ZTFile* file) override;
    bool setStructure(std::vector<uint32_t>* fieldIDs, std::vector<ZTFieldInfo>* infos) override;
    bool set(uint32_t recordID) override;
    bool close(bool complete) override;
    // The records are read a chunk at a time, in the order of their numbers within a chunk, by
    // this thread and by helpers on copies of their own. A copy takes its chunks in the order of
    // the numbers over all the records and puts the lines in the given order at the close; a
    // file takes them in the given order and writes each line as set names it, the reading kept
    // a few chunks ahead of the writing. A copy's records are split into lanes by their numbers,
    // a helper to a lane, so that each helper reads the blocks of its part of the database
    // mostly once instead of every helper reading blocks from all over it.
    void expectRecords(const uint32_t* ids, std::size_t count) override;
    // The records may also come as the scan finds them, read beside it a chunk at a time: a
    // file writes their lines as the chunks are read, a copy puts them all in place at its close.
    // The scan finds a copy's records in the list's order, their numbers all over the database:
    // a chunk of them would walk the rows of every record between its first and its last. A
    // copy's chunk is therefore a run of numbers the scan found whole, or, while a helper has
    // nothing to read, a few records as they came, each read by a seek; the rest waits for the
    // scan's end, when the lanes' records make chunks side by side.
    bool readsWhileScanning() const override { return true; }
    void scanStarted(ZTFile* file, const std::vector<uint32_t>& fieldIDs) override;
    bool scanned(uint32_t recordID) override;
    bool scanEnded() override;

    // One field's part of a line: values joined by '|', TABs blank, quoted when comma-separated.
    static std::string fieldText(const std::vector<std::string>& values, bool commaSeparated);
    // asUtf8: the text appended in UTF-8 (the values are ANSI).
    static void appendFieldText(std::string* out, const std::vector<std::string>& values,
                                bool commaSeparated, bool asUtf8 = false);

  private:
    // A record's line without its end, appended to out (in UTF-8 with asUtf8).
    void appendLineText(std::string* out, const std::vector<std::vector<std::string>>& values,
                        bool asUtf8 = false) const;
    bool writeLine(const std::vector<std::string>& fields);
    // Ends the line that line_ holds: into the buffer, flushed when it is full.
    bool endLine();
    bool flush();
    // Helpers that read chunks beside the job's thread, each opening on its own thread its own
    // copy of the database helperFile_ names.
    struct HelperFile {
        static HelperFile of(ZTFile* file);
        std::string path;
        uint32_t flags = 0, mode = 0;
        int32_t buffering = -1;
    };
    void startHelpers();
    void stopHelpers();
    // Helper i about to start (false once the helpers are asked to stop), and gone.
    bool noteHelper(std::size_t i);
    void helperGone(std::size_t i);
    void runHelper(std::size_t i, const HelperFile& at);
    // Back to no records expected, the helpers stopped.
    void resetReading();
    // Claims the next chunk of the expected records and reads it through file; false when every
    // chunk is claimed, or for a file when the reading is as far ahead of the writing as it may
    // be. A helper waits for the writing to move on there, and stops when asked to. A copy's
    // helper reads its own lane's chunks (lane: its number) and those of a lane whose helper is
    // busy or gone; this thread (no lane) only the latter.
    bool readNextChunk(ZTFile* file, bool helper, std::size_t lane = kNoLane);
    // Under readLock_: a copy's chunk for that lane to read, or kNoChunk.
    std::size_t claimLaneChunk(std::size_t lane);
    // A copy's lanes, one per helper that will read (one without helpers).
    void startLanes(std::size_t lanes);
    // A chunk of a copy's entries (sorted by number) for its lane's helper, under readLock_.
    void addChunk(const std::pair<uint32_t, uint32_t>* entries, std::size_t count,
                  std::size_t lane);
    std::size_t laneOf(uint32_t recordID) const;
    std::size_t helpersWanted() const;
    // Until the first `count` of the expected records are read, this thread reading chunks.
    void readUntil(std::size_t count);
    // Until the chunk is read, this thread reading chunks (a file's).
    void awaitChunk(std::size_t chunk);
    bool toFile() const { return !fileName_.empty(); }
    // The scan's records since the last chunk make a chunk to read (or the last one).
    void passScanBatch();
    // A copy's run of numbers, found whole, makes a chunk of its lane; at the scan's end every
    // lane's records not passed yet make its last chunks, and the stream ends.
    std::size_t runOf(uint32_t recordID) const;
    void passRun(std::size_t run);
    void passScattered();
    void passRemaining();
    // Writes the lines of the next chunk, once read (wait: reading it, or waiting for it); false
    // when none was written.
    bool writeNextChunk(bool wait);
    // A file's line at that place into the buffer, its memory let go.
    void writeLineAt(std::size_t place);

    std::string fileName_;
    bool exportNames_, commaSeparated_;
    const void* owner_;
    ZTClipboard clipboard_;                   // held from the start of a copy to its end
    std::vector<unsigned char> resultBlock_;  // the private format's data; none without a result
    ZTFile* file_ = nullptr;
    std::vector<uint32_t> fields_;
    std::vector<std::vector<std::string>> values_;  // a record's, by field
    ZTReplacingFile out_;
    std::string buffer_;
    std::string line_;  // the line being made, kept for its memory
    // The expected records: their numbers in the order given (a file fed by the scan keeps
    // none), (number, place) by chunk and by number within it, the lines by place (a file's in a
    // ring of the chunks read ahead, its records too when the scan feeds it), the places set was
    // called for (a copy's) and where set stands. byNumber_ and lines_ change size under
    // readLock_ alone, and lines_ keeps its lines where they are as it grows.
    std::vector<uint32_t> expected_;
    std::vector<std::pair<uint32_t, uint32_t>> byNumber_;
    // A copy's chunks: where each starts in byNumber_; each lane's chunks not claimed yet, and
    // its helper's state (kLane...). Under readLock_.
    static constexpr std::size_t kNoLane = ~std::size_t(0);
    static constexpr std::size_t kNoChunk = ~std::size_t(0);
    enum : char { kLaneGone, kLaneWaiting, kLaneBusy };
    std::vector<std::size_t> chunkFirst_;
    std::vector<std::deque<std::size_t>> laneChunks_;
    std::vector<char> laneState_;
    uint64_t laneLimit_ = 0;  // record numbers below it spread over the lanes; 0: one lane
    std::deque<std::string> lines_;
    std::vector<char> called_;
    std::size_t next_ = 0;
    // Under readLock_: the next chunk to claim, the chunks read and those being read, the
    // records read, the chunks a file's writing has passed.
    std::mutex readLock_;
    std::condition_variable chunkRead_;
    std::size_t nextChunk_ = 0;
    std::vector<char> chunkDone_;
    std::size_t chunksReading_ = 0;  // claimed, not read yet
    std::size_t readCount_ = 0;
    std::size_t writtenChunks_ = 0;
    std::size_t published_ = 0;  // records in the chunks to read
    bool streamOpen_ = false;    // records still come, as the scan finds them
    // Fed by the scan (the scan's thread's): the records told so far, those since the last chunk.
    bool streaming_ = false;
    std::size_t told_ = 0;
    std::vector<std::pair<uint32_t, uint32_t>> scanBatch_;
    // A copy's records not passed yet, by run of kChunk numbers from the first record's; the
    // last holds those past the runs.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> runs_;
    // A copy's records to read as they came, while the helpers wait: being gathered (the scan's
    // thread's), and the chunks of them not claimed yet (under readLock_; counted without it).
    std::vector<std::pair<uint32_t, uint32_t>> scattered_;
    std::deque<std::size_t> scatteredChunks_;
    std::atomic<std::size_t> scatteredWaiting_{0};
    bool writeFailed_ = false;
    std::atomic<bool> stopHelpers_{false};
    HelperFile helperFile_;
    std::vector<std::thread> helpers_;  // the first helper, which starts the others
    std::vector<std::thread> spawned_;  // those, under readLock_
    bool helpersStarted_ = false;
};
