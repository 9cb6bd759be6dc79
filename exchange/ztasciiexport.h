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
    // A copy reads the records in the order of their numbers, a chunk at a time as set is
    // called, and puts their lines in the given order at the close.
    void expectRecords(const uint32_t* ids, std::size_t count) override;
    // A copy starts reading while the scan still finds its records: its helpers read each
    // chunk of 256 the scan passed on.
    bool readsWhileScanning() const override { return fileName_.empty(); }
    void scanStarted(ZTFile* file, const std::vector<uint32_t>& fieldIDs) override;
    void scanned(uint32_t recordID) override;
    void scanEnded() override;

    // One field's part of a line: values joined by '|', TABs blank, quoted when comma-separated.
    static std::string fieldText(const std::vector<std::string>& values, bool commaSeparated);
    static void appendFieldText(std::string* out, const std::vector<std::string>& values,
                                bool commaSeparated);

  private:
    // A record's line without its end, appended to out.
    void appendLineText(std::string* out,
                        const std::vector<std::vector<std::string>>& values) const;
    bool writeLine(const std::vector<std::string>& fields);
    // Ends the line that line_ holds: into the buffer, flushed when it is full.
    bool endLine();
    bool flush();
    // Helpers that read chunks of a large copy beside the job's thread, each opening its own
    // copy of the database helperFile_ names.
    struct HelperFile {
        static HelperFile of(ZTFile* file);
        std::string path;
        uint32_t flags = 0, mode = 0;
        int32_t buffering = -1;
    };
    void startHelpers();
    void stopHelpers();
    // Back to no records expected, the helpers stopped; and the start of set's calls.
    void resetReading();
    void startReading();
    // The scan's records since the last chunk become a chunk (the last one when last).
    void passScanBatch(bool last);
    // Claims the next chunk that is ready and reads it through file; false when none is (with
    // wait, after waiting for one: false when every chunk is claimed or the helpers stop).
    bool readNextChunk(ZTFile* file, bool wait);
    // Until the first `count` of the expected records are read, this thread reading chunks.
    void readUntil(std::size_t count);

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
    // A copy's records: their numbers in the order given and the places set was called for.
    std::vector<uint32_t> expected_;
    std::vector<char> called_;
    std::size_t next_ = 0;
    // Fed by the scan: its records since the last chunk, as (number, place).
    bool scanFed_ = false;
    std::vector<std::pair<uint32_t, uint32_t>> scanBatch_;
    // Under readLock_: the chunks as (number, place), kChunk each, each in the order of the
    // numbers; whether more may come; the next chunk to claim; the lines of the claimed chunks
    // (in their chunk's order); the records read.
    std::mutex readLock_;
    std::vector<std::pair<uint32_t, uint32_t>> order_;
    bool orderFinal_ = false;
    std::size_t nextChunk_ = 0;
    std::deque<std::vector<std::string>> chunkLines_;
    std::size_t readCount_ = 0;
    std::condition_variable chunkRead_, chunkReady_;
    std::atomic<bool> stopHelpers_{false};
    HelperFile helperFile_;
    std::vector<std::thread> helpers_;
};
