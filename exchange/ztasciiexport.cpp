#include "exchange/ztasciiexport.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/ansi_text.h"
#include "platform/atomic_file.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/file/ztids.h"
#include "ztdb/search/ztresult.h"
#include "ztdb/util/ztclipboard.h"

namespace {
// Writes of a megabyte: a file of a million lines takes a hundred calls, not thousands.
constexpr std::size_t kFlushAt = 1 << 20;
constexpr char kBreakMark = '\xB6';  // a stored line break

}  // namespace

TZTAsciiExport::TZTAsciiExport(const char* fileName, bool exportNames, bool commaSeparated,
                               const void* owner, const ZTResult* result, bool cut)
    : TZTClientExport(false),
      fileName_(fileName ? fileName : ""),
      exportNames_(exportNames),
      commaSeparated_(commaSeparated),
      owner_(owner) {
    if (fileName_.empty() && result && result->isValid()) {
        ZTGlobalMem block(ZTResult::kBlockGrowStep);
        const unsigned char cutByte = cut ? 1 : 0;
        if (result->writeGlobalMem(&block, &cutByte, 1)) resultBlock_ = block.release();
    }
    // The clipboard stays ours until the copy ends, so that a paste meanwhile is told a copy
    // is in progress instead of reading what the copy is about to replace.
    if (fileName_.empty()) (void)clipboard_.openForRead(owner_);
}

TZTAsciiExport::~TZTAsciiExport() {
    stopHelpers();
}

bool TZTAsciiExport::destinationExist() {
    return !fileName_.empty() && ::access(fileName_.c_str(), F_OK) == 0;
}

bool TZTAsciiExport::open(ZTFile* file) {
    file_ = file;
    buffer_.clear();
    if (fileName_.empty()) return true;  // the clipboard is filled at the end
    std::string error;
    return out_.create(fileName_, &error) || failWith(error);
}

namespace {

// The bytes that change, by mode (bit 0 tab-separated, bit 1 comma-separated, bit 2 UTF-8
// wanted), looked up a byte at a time: most values hold none. The bytes that change in either
// mode are looked at before any conversion. And each byte's UTF-8, made once: a value's
// accented letters cost a copy each, not a call.
struct FieldTables {
    struct Utf8Bytes {
        char bytes[4];
        uint8_t length;
    };
    std::array<uint8_t, 256> changes{};
    std::array<Utf8Bytes, 256> utf8{};
};

const FieldTables& fieldTables() {
    static const FieldTables tables = [] {
        FieldTables t;
        for (int c = 0x80; c < 0x100; ++c) t.changes[std::size_t(c)] = 4;
        t.changes[uint8_t('\t')] = 3;
        t.changes[uint8_t('"')] = 2;
        t.changes[uint8_t(kBreakMark)] |= 2;
        for (int c = 0; c < 0x100; ++c) {
            const char byte = char(c);
            const std::string utf8 = qv::ansiToUtf8(std::string_view(&byte, 1));
            FieldTables::Utf8Bytes& to = t.utf8[std::size_t(c)];
            to.length = uint8_t(std::min<std::size_t>(utf8.size(), sizeof to.bytes));
            std::copy_n(utf8.data(), to.length, to.bytes);
        }
        return t;
    }();
    return tables;
}

// The most a field's text can come to: a byte gives at most four, and the marks.
std::size_t fieldRoom(const std::vector<std::string>& values) {
    std::size_t most = 2;
    for (const std::string& value : values) most += 1 + 4 * value.size();
    return most;
}

// Writes a field's text at p, within fieldRoom of it; where it ends. The bytes go through a
// pointer into room made once: no growth check or call for each byte or mark.
char* writeField(char* p, const std::vector<std::string>& values, bool commaSeparated, bool asUtf8,
                 const FieldTables& t) {
    const uint8_t mode = commaSeparated ? 2 : 1;
    const uint8_t wanted = uint8_t(mode | (asUtf8 ? 4 : 0));
    if (commaSeparated) *p++ = '"';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) *p++ = '|';
        for (const char byte : values[i]) {
            const uint8_t c = uint8_t(byte);
            const uint8_t change = t.changes[c] & wanted;
            if (!change) {
                *p++ = byte;
            } else if (!(change & mode)) {
                std::memcpy(p, t.utf8[c].bytes, sizeof t.utf8[c].bytes);
                p += t.utf8[c].length;
            } else if (c == '\t') {
                *p++ = ' ';
            } else if (c == '"') {
                *p++ = '"';
                *p++ = '"';
            } else {
                *p++ = '\r';  // in quotes a line break is data, as readers of CSV take it
                *p++ = '\n';
            }
        }
    }
    if (commaSeparated) *p++ = '"';
    return p;
}

}  // namespace

void TZTAsciiExport::appendFieldText(std::string* out, const std::vector<std::string>& values,
                                     bool commaSeparated, bool asUtf8) {
    const std::size_t start = out->size();
    out->resize(start + fieldRoom(values));
    char* const first = out->data() + start;
    char* const end = writeField(first, values, commaSeparated, asUtf8, fieldTables());
    out->resize(start + std::size_t(end - first));
}

std::string TZTAsciiExport::fieldText(const std::vector<std::string>& values, bool commaSeparated) {
    std::string text;
    appendFieldText(&text, values, commaSeparated);
    return text;
}

void TZTAsciiExport::appendLineText(std::string* out,
                                    const std::vector<std::vector<std::string>>& values,
                                    bool asUtf8) const {
    // Room for the whole line at once, cut to what was written.
    std::size_t room = values.size();
    for (const std::vector<std::string>& field : values) room += fieldRoom(field);
    const std::size_t start = out->size();
    out->resize(start + room);
    char* const first = out->data() + start;
    char* p = first;
    const FieldTables& tables = fieldTables();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) *p++ = commaSeparated_ ? ',' : '\t';
        p = writeField(p, values[i], commaSeparated_, asUtf8, tables);
    }
    out->resize(start + std::size_t(p - first));
    if (values.empty() && commaSeparated_) *out += "\"\"";
}

bool TZTAsciiExport::writeLine(const std::vector<std::string>& fields) {
    line_.clear();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line_ += commaSeparated_ ? ',' : '\t';
        line_ += fields[i];
    }
    return endLine();
}

bool TZTAsciiExport::endLine() {
    if (line_.empty() && commaSeparated_) line_ = "\"\"";
    // A file is UTF-8, and so is the clipboard's text, made once here.
    qv::appendAnsiAsUtf8(buffer_, line_);
    buffer_ += "\r\n";
    return buffer_.size() < kFlushAt || flush();
}

bool TZTAsciiExport::flush() {
    if (fileName_.empty()) return true;
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(out_.fd(), buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failWith(qv::systemError(fileName_));
        done += std::size_t(n);
    }
    buffer_.clear();
    return true;
}

bool TZTAsciiExport::setStructure(std::vector<uint32_t>* fieldIDs, std::vector<ZTFieldInfo>*) {
    // What a scan fed was read with its fields: other fields start over.
    if (streaming_ && *fieldIDs != fields_) resetReading();
    fields_ = *fieldIDs;
    if (!exportNames_) return true;
    std::vector<std::string> names;
    for (uint32_t field : fields_) {
        ZTStr name;
        if (file_) file_->findFieldName(field, &name);
        names.push_back(fieldText({std::string(name.text, name.length)}, commaSeparated_));
    }
    return writeLine(names);
}

namespace {
// Records a chunk holds: a stop is felt at once, and a chunk's rows are walked, not sought.
constexpr std::size_t kChunk = 256;
// Chunks a file's reading may be ahead of its writing: the lines held at the most.
constexpr std::size_t kAheadChunks = 16;
// An export this large is read by helpers too, each on its own copy of the database.
constexpr std::size_t kHelpedFrom = 4 * kChunk;
// A copy's last chunks, read once the scan has ended, are this small: the readers share them,
// and the copy waits for the last one.
constexpr std::size_t kLastPiece = kChunk / 4;
// A copy keeps the scan's records by run of numbers up to this many runs (a database of 16
// million records, the runs' lists taking 1.5 MiB); past them, every record not read as it came
// waits for the scan's end.
constexpr std::size_t kMostRuns = std::size_t(1) << 16;
// A chunk of records read as the scan found them: a seek each costs about a third more than
// a walk over records side by side, and the helpers would wait for the scan's end instead.
constexpr std::size_t kScatteredPiece = 32;
constexpr unsigned kMaxHelpers = 3;
// A copy reads with more helpers than a file: its lanes are smaller, so that each helper's part
// of the database stays in its buffer.
constexpr unsigned kMaxCopyHelpers = 5;
// A line of the ring longer than this gives its memory back once written.
constexpr std::size_t kKeptLineBytes = 1024;
}  // namespace

void TZTAsciiExport::resetReading() {
    stopHelpers();
    expected_.clear();
    byNumber_.clear();
    lines_.clear();
    called_.clear();
    scanBatch_.clear();
    runs_.clear();
    scattered_.clear();
    scatteredChunks_.clear();
    scatteredWaiting_.store(0);
    chunkDone_.clear();
    chunkFirst_.clear();
    laneChunks_.clear();
    laneState_.clear();
    laneLimit_ = 0;
    next_ = nextChunk_ = readCount_ = chunksReading_ = writtenChunks_ = published_ = told_ = 0;
    streaming_ = streamOpen_ = false;
    writeFailed_ = false;
}

void TZTAsciiExport::expectRecords(const uint32_t* ids, std::size_t count) {
    if (file_ == nullptr || count == 0) return;
    // A copy fed by a scan that named the same records has them read already, or being read.
    if (streaming_ && !toFile() && !streamOpen_ &&
        std::equal(ids, ids + count, expected_.begin(), expected_.end())) {
        streaming_ = false;
        called_.assign(count, 0);
        next_ = 0;
        return;
    }
    resetReading();
    expected_.assign(ids, ids + count);
    byNumber_.reserve(count);
    for (std::size_t k = 0; k < count; ++k) byNumber_.emplace_back(ids[k], uint32_t(k));
    // A copy reads all its records in the order of their numbers; a file writes its lines as
    // they come, so its chunks follow the given order and only their reading is by number.
    const std::size_t sortedRun = toFile() ? kChunk : count;
    for (std::size_t first = 0; first < count; first += sortedRun)
        std::sort(byNumber_.begin() + std::ptrdiff_t(first),
                  byNumber_.begin() + std::ptrdiff_t(std::min(count, first + sortedRun)));
    lines_.resize(toFile() ? std::min(count, kAheadChunks * kChunk) : count);
    called_.assign(toFile() ? 0 : count, 0);
    const std::size_t chunks = (count + kChunk - 1) / kChunk;
    chunkDone_.assign(chunks, 0);
    if (!toFile()) {
        // The numbers in order make the lanes: a helper's run of chunks, one after another.
        startLanes(count >= kHelpedFrom ? std::max<std::size_t>(1, helpersWanted()) : 1);
        for (std::size_t c = 0; c < chunks; ++c) {
            chunkFirst_.push_back(c * kChunk);
            laneChunks_[c * laneChunks_.size() / chunks].push_back(c);
        }
    }
    published_ = count;
    helperFile_ = HelperFile::of(file_);
    if (count >= kHelpedFrom) startHelpers();
}

void TZTAsciiExport::scanStarted(ZTFile* file, const std::vector<uint32_t>& fieldIDs) {
    // A file writes as the scan goes: it is open by now.
    if (file == nullptr || (toFile() && file_ == nullptr)) return;
    resetReading();
    fields_ = fieldIDs;
    helperFile_ = HelperFile::of(file);
    if (toFile()) {
        byNumber_.resize(kAheadChunks * kChunk);
        lines_.resize(kAheadChunks * kChunk);
    } else {
        // Lanes by record number, up to the next number the database gives: records made one
        // after another lie near each other in its files.
        startLanes(std::max<std::size_t>(1, helpersWanted()));
        const uint64_t limit = file->isUsable() ? file->getChangeCount() : 0;
        if (laneChunks_.size() > 1) laneLimit_ = limit;
        const uint64_t first = ztid::kFirstUserRecord;
        std::size_t runs = limit > first ? std::size_t((limit - first + kChunk - 1) / kChunk) : 0;
        if (runs > kMostRuns) runs = 0;
        runs_.assign(runs + 1, {});
    }
    streaming_ = streamOpen_ = true;
}

bool TZTAsciiExport::scanned(uint32_t recordID) {
    if (!streaming_) return true;
    // A file's new chunk takes the place in the ring of one written: its lines go out first.
    const std::size_t chunk = told_ / kChunk;
    while (toFile() && !writeFailed_ && chunk >= writtenChunks_ + kAheadChunks)
        (void)writeNextChunk(true);
    if (!toFile()) {
        expected_.push_back(recordID);
        // While fewer chunks wait than there are helpers, a helper may have nothing to read.
        if (!helpers_.empty() &&
            scatteredWaiting_.load(std::memory_order_relaxed) < laneChunks_.size()) {
            scattered_.emplace_back(recordID, uint32_t(told_++));
            if (scattered_.size() == kScatteredPiece) passScattered();
            return true;
        }
        const std::size_t run = runOf(recordID);
        runs_[run].emplace_back(recordID, uint32_t(told_++));
        if (runs_[run].size() == kChunk && run + 1 < runs_.size()) passRun(run);
        if (!helpersStarted_ && told_ == kHelpedFrom) startHelpers();
        return true;
    }
    scanBatch_.emplace_back(recordID, uint32_t(told_));
    ++told_;
    if (told_ % kChunk != 0) return !writeFailed_;
    passScanBatch();
    // The lines read meanwhile go out, looked for once a chunk: a look takes the lock.
    while (toFile() && !writeFailed_ && writeNextChunk(false)) {
    }
    return !writeFailed_;
}

bool TZTAsciiExport::scanEnded() {
    if (!streaming_) return true;
    if (toFile()) {
        passScanBatch();
        {
            std::lock_guard<std::mutex> lock(readLock_);
            streamOpen_ = false;
        }
        chunkRead_.notify_all();  // helpers waiting for more records end
    } else {
        passRemaining();
    }
    while (toFile() && !writeFailed_ && writeNextChunk(true)) {
    }
    return !writeFailed_;
}

std::size_t TZTAsciiExport::runOf(uint32_t recordID) const {
    const uint64_t first = ztid::kFirstUserRecord;
    const std::size_t last = runs_.size() - 1;
    if (recordID < first) return last;
    return std::size_t(std::min<uint64_t>(last, (recordID - first) / kChunk));
}

void TZTAsciiExport::passRun(std::size_t run) {
    std::vector<std::pair<uint32_t, uint32_t>>& batch = runs_[run];
    std::sort(batch.begin(), batch.end());
    {
        std::lock_guard<std::mutex> lock(readLock_);
        addChunk(batch.data(), batch.size(), laneOf(batch.front().first));
        lines_.resize(told_);
    }
    std::vector<std::pair<uint32_t, uint32_t>>().swap(batch);
    chunkRead_.notify_all();
}

void TZTAsciiExport::passScattered() {
    {
        std::lock_guard<std::mutex> lock(readLock_);
        // Left in the scan's order: not ascending, the records are each read by a seek, with no
        // walk over the rows of the records between them.
        chunkFirst_.push_back(byNumber_.size());
        byNumber_.insert(byNumber_.end(), scattered_.begin(), scattered_.end());
        scatteredChunks_.push_back(chunkDone_.size());
        chunkDone_.push_back(0);
        published_ += scattered_.size();
        scatteredWaiting_.fetch_add(1, std::memory_order_relaxed);
        lines_.resize(told_);
    }
    scattered_.clear();
    chunkRead_.notify_one();
}

void TZTAsciiExport::passRemaining() {
    // A last few gathered to be read as they came join the others.
    for (const auto& entry : scattered_) runs_[runOf(entry.first)].push_back(entry);
    scattered_.clear();
    // Each lane's records in the order of their numbers: the runs in order, each sorted.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> byLane(laneChunks_.size());
    for (auto& batch : runs_) {
        std::sort(batch.begin(), batch.end());
        for (const auto& entry : batch) byLane[laneOf(entry.first)].push_back(entry);
        std::vector<std::pair<uint32_t, uint32_t>>().swap(batch);
    }
    // Numbers below the first record's came last: one lane's records stay in order.
    for (auto& rest : byLane)
        if (!std::is_sorted(rest.begin(), rest.end())) std::sort(rest.begin(), rest.end());
    // Every lane's last chunks and the stream's end under one hold of the lock: the helpers,
    // woken once, find them all (a hold per lane had them queue for the lock between).
    {
        std::lock_guard<std::mutex> lock(readLock_);
        for (std::size_t lane = 0; lane < byLane.size(); ++lane) {
            const std::vector<std::pair<uint32_t, uint32_t>>& rest = byLane[lane];
            for (std::size_t at = 0; at < rest.size(); at += kLastPiece)
                addChunk(rest.data() + at, std::min(kLastPiece, rest.size() - at), lane);
        }
        lines_.resize(told_);
        streamOpen_ = false;
    }
    chunkRead_.notify_all();
}

void TZTAsciiExport::passScanBatch() {
    if (scanBatch_.empty()) return;
    // Each chunk in the order of the record numbers, so that its rows are walked.
    std::sort(scanBatch_.begin(), scanBatch_.end());
    {
        std::lock_guard<std::mutex> lock(readLock_);
        std::copy(scanBatch_.begin(), scanBatch_.end(),
                  byNumber_.begin() + std::ptrdiff_t(published_ % byNumber_.size()));
        chunkDone_.push_back(0);
        published_ = told_;
    }
    scanBatch_.clear();
    chunkRead_.notify_all();
    if (!helpersStarted_ && published_ >= kHelpedFrom) startHelpers();
}

bool TZTAsciiExport::writeNextChunk(bool wait) {
    const std::size_t chunk = writtenChunks_;
    {
        std::lock_guard<std::mutex> lock(readLock_);
        if (chunk >= chunkDone_.size() || (!wait && !chunkDone_[chunk])) return false;
    }
    awaitChunk(chunk);
    const std::size_t end = std::min(published_, (chunk + 1) * kChunk);
    for (std::size_t place = chunk * kChunk; place < end; ++place) writeLineAt(place);
    {
        std::lock_guard<std::mutex> lock(readLock_);
        writtenChunks_ = chunk + 1;
    }
    chunkRead_.notify_all();
    if (buffer_.size() >= kFlushAt && !flush()) writeFailed_ = true;
    return true;
}

void TZTAsciiExport::writeLineAt(std::size_t place) {
    std::string& line = lines_[place % lines_.size()];
    buffer_ += line;
    buffer_ += "\r\n";
    // Its place in the ring takes another chunk's line, in the same memory unless it was long.
    if (line.capacity() > kKeptLineBytes)
        std::string().swap(line);
    else
        line.clear();
}

void TZTAsciiExport::startLanes(std::size_t lanes) {
    laneChunks_.assign(lanes, {});
    laneState_.assign(lanes, kLaneGone);
}

void TZTAsciiExport::addChunk(const std::pair<uint32_t, uint32_t>* entries, std::size_t count,
                              std::size_t lane) {
    chunkFirst_.push_back(byNumber_.size());
    byNumber_.insert(byNumber_.end(), entries, entries + count);
    laneChunks_[lane].push_back(chunkDone_.size());
    chunkDone_.push_back(0);
    published_ += count;
}

std::size_t TZTAsciiExport::laneOf(uint32_t recordID) const {
    const std::size_t lanes = laneChunks_.size();
    const uint64_t first = ztid::kFirstUserRecord;
    if (laneLimit_ <= first || lanes < 2 || recordID < first) return 0;
    const uint64_t lane = (recordID - first) * uint64_t(lanes) / (laneLimit_ - first);
    return std::min<std::size_t>(lanes - 1, std::size_t(lane));
}

std::size_t TZTAsciiExport::claimLaneChunk(std::size_t lane) {
    if (lane < laneChunks_.size() && !laneChunks_[lane].empty()) {
        const std::size_t chunk = laneChunks_[lane].front();
        laneChunks_[lane].pop_front();
        return chunk;
    }
    if (!scatteredChunks_.empty()) {
        const std::size_t chunk = scatteredChunks_.front();
        scatteredChunks_.pop_front();
        scatteredWaiting_.fetch_sub(1, std::memory_order_relaxed);
        return chunk;
    }
    // Another lane's, from the end its helper comes to last, only while that helper is busy
    // (or gone): a waiting one takes its own chunks at once.
    std::size_t from = kNoLane;
    for (std::size_t l = 0; l < laneChunks_.size(); ++l)
        if (l != lane && laneState_[l] != kLaneWaiting && !laneChunks_[l].empty() &&
            (from == kNoLane || laneChunks_[l].size() > laneChunks_[from].size()))
            from = l;
    if (from == kNoLane) return kNoChunk;
    const std::size_t chunk = laneChunks_[from].back();
    laneChunks_[from].pop_back();
    return chunk;
}

std::size_t TZTAsciiExport::helpersWanted() const {
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned most = toFile() ? kMaxHelpers : kMaxCopyHelpers;
    return cores > 1 ? std::min(most, cores - 1) : 0;
}

TZTAsciiExport::HelperFile TZTAsciiExport::HelperFile::of(ZTFile* file) {
    // The setting in KiB gives the same memory as the file's own.
    return {file->getFullPath(), file->getFlags(), file->getOpenMode() & 15,
            file->getBufferingKiB()};
}

void TZTAsciiExport::startHelpers() {
    stopHelpers_.store(false);
    helpersStarted_ = true;
    const std::size_t n = helpersWanted();
    if (n == 0) return;
    // The first helper starts the others: making a thread costs about a millisecond, which the
    // caller (the scan, as it finds the records) spends once instead of for each helper.
    if (!noteHelper(0)) return;
    try {
        helpers_.emplace_back([this, n, at = helperFile_] {
            for (std::size_t i = 1; i < n && noteHelper(i); ++i) {
                try {
                    std::thread helper([this, i, at] { runHelper(i, at); });
                    std::lock_guard<std::mutex> lock(readLock_);
                    spawned_.push_back(std::move(helper));
                } catch (const std::system_error&) {
                    helperGone(i);
                    break;  // no thread: the others and the job's thread read it all
                }
            }
            runHelper(0, at);
        });
    } catch (const std::system_error&) {
        helperGone(0);  // no thread: the job's thread reads it all
    }
}

bool TZTAsciiExport::noteHelper(std::size_t i) {
    // Busy opening its copy: its lane's chunks meanwhile go to whoever is free.
    std::lock_guard<std::mutex> lock(readLock_);
    if (stopHelpers_.load()) return false;
    if (i < laneState_.size()) laneState_[i] = kLaneBusy;
    return true;
}

void TZTAsciiExport::helperGone(std::size_t i) {
    {
        std::lock_guard<std::mutex> lock(readLock_);
        if (i < laneState_.size()) laneState_[i] = kLaneGone;
    }
    chunkRead_.notify_all();  // its lane's chunks are anybody's now
}

void TZTAsciiExport::runHelper(std::size_t i, const HelperFile& at) {
    // Each helper opens its own copy of the database on its own thread, beside the others (as
    // ZTFile::duplicate would).
    {
        ZTFile copy(at.path.c_str(), at.flags);
        copy.setBuffering(at.buffering);
        // Without its copy the helper reads nothing: the others and the job read it all.
        if ((copy.open(at.mode, false) & 15) == at.mode)
            while (readNextChunk(&copy, true, i)) {
            }
    }
    helperGone(i);
}

void TZTAsciiExport::stopHelpers() {
    {
        std::lock_guard<std::mutex> lock(readLock_);
        stopHelpers_.store(true);
    }
    chunkRead_.notify_all();  // a helper waiting for records or for the writing to move on
    // The first helper has started all the others it will once it has ended.
    for (std::thread& helper : helpers_) helper.join();
    helpers_.clear();
    std::vector<std::thread> spawned;
    {
        std::lock_guard<std::mutex> lock(readLock_);
        spawned.swap(spawned_);
    }
    for (std::thread& helper : spawned) helper.join();
    helpersStarted_ = false;
}

bool TZTAsciiExport::readNextChunk(ZTFile* file, bool helper, std::size_t lane) {
    std::size_t chunk = 0;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    std::vector<std::string*> lines;
    if (!toFile()) {
        // The chunk's entries and where their lines go, taken here: the lists grow as the
        // scan goes.
        std::unique_lock<std::mutex> lock(readLock_);
        char* state = helper && lane < laneState_.size() ? &laneState_[lane] : nullptr;
        for (;;) {
            if (helper && stopHelpers_.load()) return false;
            chunk = claimLaneChunk(lane);
            if (chunk != kNoChunk) break;
            // Nothing this reader may take: a helper waits for more while the scan goes on, or
            // while chunks wait for their own (waiting) helpers.
            bool pending = !scatteredChunks_.empty();
            for (const auto& chunks : laneChunks_) pending = pending || !chunks.empty();
            if (!helper || (!pending && !streamOpen_)) return false;
            if (state) *state = kLaneWaiting;
            chunkRead_.wait(lock);
            if (state) *state = kLaneBusy;
        }
        ++chunksReading_;
        const std::size_t first = chunkFirst_[chunk];
        const std::size_t end =
            chunk + 1 < chunkFirst_.size() ? chunkFirst_[chunk + 1] : byNumber_.size();
        entries.assign(byNumber_.begin() + std::ptrdiff_t(first),
                       byNumber_.begin() + std::ptrdiff_t(end));
        for (const auto& entry : entries) lines.push_back(&lines_[entry.second]);
    } else {
        std::unique_lock<std::mutex> lock(readLock_);
        for (;;) {
            if (helper && stopHelpers_.load()) return false;
            // A helper of a scan's records waits for the scan to tell more.
            const bool more = nextChunk_ < chunkDone_.size();
            if (!more && !(helper && streamOpen_)) return false;
            if (more && nextChunk_ < writtenChunks_ + kAheadChunks) break;
            if (!helper) return false;
            chunkRead_.wait(lock);
        }
        chunk = nextChunk_++;
        ++chunksReading_;
        // The chunk's entries and where their lines go, both in a ring, taken here.
        const std::size_t count = std::min(kChunk, published_ - chunk * kChunk);
        const auto first = byNumber_.begin() + std::ptrdiff_t(chunk * kChunk % byNumber_.size());
        entries.assign(first, first + std::ptrdiff_t(count));
        for (const auto& entry : entries) lines.push_back(&lines_[entry.second % lines_.size()]);
    }
    std::vector<uint32_t> ids(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) ids[k] = entries[k].first;
    // Each chunk fills lines of its own, in their final encoding. A read that started over
    // hands a record again.
    readRecordsValues(file, ids.data(), ids.size(), fields_,
                      [&](std::size_t k, std::vector<std::vector<std::string>>& values) {
                          std::string& line = *lines[k];
                          line.clear();
                          appendLineText(&line, values, true);
                      });
    {
        std::lock_guard<std::mutex> lock(readLock_);
        readCount_ += ids.size();
        chunkDone_[chunk] = 1;
        --chunksReading_;
    }
    chunkRead_.notify_all();
    return true;
}

void TZTAsciiExport::readUntil(std::size_t count) {
    count = std::min(count, published_);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(readLock_);
            if (readCount_ >= count) return;
        }
        if (readNextChunk(file_, false)) continue;
        // Every chunk is claimed: the helpers finish theirs.
        std::unique_lock<std::mutex> lock(readLock_);
        chunkRead_.wait(lock, [&] { return readCount_ >= count; });
        return;
    }
}

void TZTAsciiExport::awaitChunk(std::size_t chunk) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(readLock_);
            if (chunkDone_[chunk]) return;
        }
        if (readNextChunk(file_, false)) continue;
        // The chunk is claimed: its reader finishes it.
        std::unique_lock<std::mutex> lock(readLock_);
        chunkRead_.wait(lock, [&] { return chunkDone_[chunk] != 0; });
        return;
    }
}

bool TZTAsciiExport::set(uint32_t recordID) {
    if (streaming_) return scanned(recordID);
    if (!expected_.empty()) {
        // Calls come in the expected order; a record passed over has no line.
        std::size_t at = next_;
        while (at < expected_.size() && expected_[at] != recordID) ++at;
        if (at == expected_.size())
            return failWith("The record " + std::to_string(recordID) + " was not expected.");
        if (!toFile()) {
            called_[at] = 1;
            next_ = at + 1;
            // As many records read as set was called for: the progress is the reading's.
            readUntil(next_);
            return true;
        }
        const std::size_t chunk = at / kChunk;
        if (chunk != writtenChunks_) {
            std::unique_lock<std::mutex> lock(readLock_);
            if (chunk != next_ / kChunk) {
                // Whole chunks passed over: once no chunk is being read, none of them is read
                // into the ring where the lines from here on go.
                chunkRead_.wait(lock, [&] { return chunksReading_ == 0; });
                nextChunk_ = std::max(nextChunk_, chunk);
            }
            writtenChunks_ = chunk;  // the reading may move on past the lines written
            lock.unlock();
            chunkRead_.notify_all();
        }
        awaitChunk(chunk);
        for (std::size_t k = next_; k < at; ++k) std::string().swap(lines_[k % lines_.size()]);
        writeLineAt(at);
        next_ = at + 1;
        return buffer_.size() < kFlushAt || flush();
    }
    readRecordValues(file_, recordID, fields_, &values_);
    line_.clear();
    appendLineText(&line_, values_);
    return endLine();
}

bool TZTAsciiExport::close(bool complete) {
    if (!complete || toFile()) stopHelpers();
    if (toFile()) {
        std::string error;
        if (complete && flush() && out_.commit(&error)) return true;
        out_.abandon();
        return complete ? failWith(error.empty() ? getError() : error) : false;
    }
    if (!complete) {
        clipboard_.close();
        return false;
    }
    // Fed by the scan alone: its records, every one, in the order it found them.
    if (streaming_) called_.assign(told_, 1);
    // The lines in the order given, after the names (all of the text, when none was expected).
    if (!called_.empty()) readUntil(published_);
    std::size_t total = buffer_.size();
    for (std::size_t k = 0; k < called_.size(); ++k)
        if (called_[k]) total += lines_[k].size() + 2;
    // The clipboard: the text, joined where the clipboard keeps it, then the result under the
    // private format.
    ZTClipboard& clipboard = clipboard_;
    const bool opened = clipboard.openForWrite(owner_);
    bool ok = opened && clipboard.setUtf8Text(total, [this](char* out) {
        out = std::copy(buffer_.begin(), buffer_.end(), out);
        for (std::size_t k = 0; k < called_.size(); ++k) {
            if (!called_[k]) continue;
            out = std::copy(lines_[k].begin(), lines_[k].end(), out);
            *out++ = '\r';
            *out++ = '\n';
        }
    });
    buffer_.clear();
    if (ok && !resultBlock_.empty()) {
        ZTGlobalMem* block = clipboard.createMem(ZTResult::kBlockGrowStep);
        ok = block != nullptr && block->write(resultBlock_.data(), uint32_t(resultBlock_.size())) &&
             clipboard.setData(kClipboardFormat);
    }
    if (opened) clipboard.close();
    // The helpers close their copies of the database, and the lines go, once the text is out:
    // neither is on its way there.
    stopHelpers();
    lines_.clear();
    if (!opened) return failWith("The clipboard cannot be opened.");
    return ok || failWith("The clipboard cannot be written.");
}
