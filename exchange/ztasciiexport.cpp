#include "exchange/ztasciiexport.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/ansi_text.h"
#include "platform/atomic_file.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/search/ztresult.h"
#include "ztdb/util/ztclipboard.h"

namespace {
// Writes of a megabyte: a file of a million lines takes a hundred calls, not thousands.
constexpr std::size_t kFlushAt = 1 << 20;
constexpr char kBreakMark = '\xB6';  // a stored line break

// Appends stored text as UTF-8: the ASCII runs copied whole, each other byte by a table.
void appendUtf8Text(std::string* out, std::string_view ansi) {
    static const std::array<std::string, 128> kHigh = [] {
        std::array<std::string, 128> t;
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = qv::ansiToUtf8(std::string(1, char(0x80 + i)));
        return t;
    }();
    std::size_t from = 0;
    for (std::size_t at = 0; at < ansi.size(); ++at) {
        const auto c = static_cast<unsigned char>(ansi[at]);
        if (c < 0x80) continue;
        out->append(ansi, from, at - from);
        *out += kHigh[c - 0x80];
        from = at + 1;
    }
    out->append(ansi, from, ansi.size() - from);
}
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

void TZTAsciiExport::appendFieldText(std::string* out, const std::vector<std::string>& values,
                                     bool commaSeparated) {
    // The bytes that change, by mode (bit 0 tab-separated, bit 1 comma-separated), looked up a
    // byte at a time and the runs between them copied whole: most values hold none.
    static const std::array<uint8_t, 256> kChanges = [] {
        std::array<uint8_t, 256> t{};
        t[uint8_t('\t')] = 3;
        t[uint8_t('"')] = 2;
        t[uint8_t(kBreakMark)] = 2;
        return t;
    }();
    const uint8_t mode = commaSeparated ? 2 : 1;
    if (commaSeparated) *out += '"';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) *out += '|';
        const std::string& value = values[i];
        std::size_t from = 0;
        for (std::size_t at = 0; at < value.size(); ++at) {
            const char c = value[at];
            if (!(kChanges[uint8_t(c)] & mode)) continue;
            out->append(value, from, at - from);
            if (c == '\t')
                *out += ' ';
            else if (c == '"')
                *out += "\"\"";
            else
                *out += "\r\n";  // in quotes a line break is data, as readers of CSV take it
            from = at + 1;
        }
        out->append(value, from, value.size() - from);
    }
    if (commaSeparated) *out += '"';
}

std::string TZTAsciiExport::fieldText(const std::vector<std::string>& values, bool commaSeparated) {
    std::string text;
    appendFieldText(&text, values, commaSeparated);
    return text;
}

void TZTAsciiExport::appendLineText(std::string* out,
                                    const std::vector<std::vector<std::string>>& values) const {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) *out += commaSeparated_ ? ',' : '\t';
        appendFieldText(out, values[i], commaSeparated_);
    }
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
    // A file is UTF-8; the clipboard takes stored bytes (its own layer converts). Most bytes
    // are ASCII, the same in both.
    if (fileName_.empty())
        buffer_ += line_;
    else
        appendUtf8Text(&buffer_, line_);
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
constexpr unsigned kMaxHelpers = 3;
}  // namespace

void TZTAsciiExport::expectRecords(const uint32_t* ids, std::size_t count) {
    if (file_ == nullptr || count == 0) return;
    stopHelpers();
    expected_.assign(ids, ids + count);
    byNumber_.clear();
    byNumber_.reserve(count);
    for (std::size_t k = 0; k < count; ++k) byNumber_.emplace_back(ids[k], uint32_t(k));
    // A copy reads all its records in the order of their numbers; a file writes its lines as
    // they come, so its chunks follow the given order and only their reading is by number.
    const std::size_t sortedRun = toFile() ? kChunk : count;
    for (std::size_t first = 0; first < count; first += sortedRun)
        std::sort(byNumber_.begin() + std::ptrdiff_t(first),
                  byNumber_.begin() + std::ptrdiff_t(std::min(count, first + sortedRun)));
    const std::size_t chunks = (count + kChunk - 1) / kChunk;
    lines_.assign(toFile() ? std::min(count, kAheadChunks * kChunk) : count, {});
    called_.assign(toFile() ? 0 : count, 0);
    next_ = 0;
    nextChunk_ = 0;
    chunkDone_.assign(chunks, 0);
    readCount_ = 0;
    chunksRead_ = 0;
    writtenChunks_ = 0;
    published_ = count;
    streamOpen_ = streaming_ = false;
    if (count >= kHelpedFrom) startHelpers();
}

void TZTAsciiExport::streamRecords() {
    if (!toFile() || file_ == nullptr) return;
    stopHelpers();
    const std::size_t ring = kAheadChunks * kChunk;
    expected_.clear();
    byNumber_.assign(ring, {});
    lines_.assign(ring, {});
    called_.clear();
    next_ = nextChunk_ = readCount_ = chunksRead_ = writtenChunks_ = published_ = told_ = 0;
    chunkDone_.clear();
    streaming_ = streamOpen_ = true;
    writeFailed_ = false;
}

void TZTAsciiExport::publishChunk() {
    const std::size_t first = (published_ / kChunk * kChunk) % byNumber_.size();
    const std::size_t count = told_ - published_;
    if (count == 0) return;
    std::sort(byNumber_.begin() + std::ptrdiff_t(first),
              byNumber_.begin() + std::ptrdiff_t(first + count));
    {
        std::lock_guard<std::mutex> lock(readLock_);
        chunkDone_.push_back(0);
        published_ = told_;
    }
    chunkRead_.notify_all();
    if (helpers_.empty() && published_ >= kHelpedFrom) startHelpers();
}

bool TZTAsciiExport::writeNextChunk(bool wait) {
    const std::size_t chunk = writtenChunks_;
    {
        std::lock_guard<std::mutex> lock(readLock_);
        if (chunk >= chunkDone_.size() || (!wait && !chunkDone_[chunk])) return false;
    }
    awaitChunk(chunk);
    const std::size_t end = std::min(published_, (chunk + 1) * kChunk);
    for (std::size_t place = chunk * kChunk; place < end; ++place) {
        std::string& line = lines_[place % lines_.size()];
        buffer_ += line;
        buffer_ += "\r\n";
        std::string().swap(line);
    }
    {
        std::lock_guard<std::mutex> lock(readLock_);
        writtenChunks_ = chunk + 1;
    }
    chunkRead_.notify_all();
    if (buffer_.size() >= kFlushAt && !flush()) writeFailed_ = true;
    return true;
}

bool TZTAsciiExport::endRecords() {
    if (!streaming_) return true;
    publishChunk();
    {
        std::lock_guard<std::mutex> lock(readLock_);
        streamOpen_ = false;
    }
    chunkRead_.notify_all();  // helpers waiting for more records end
    while (!writeFailed_ && writeNextChunk(true)) {
    }
    return !writeFailed_;
}

void TZTAsciiExport::startHelpers() {
    stopHelpers_.store(false);
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned n = cores > 1 ? std::min(kMaxHelpers, cores - 1) : 0;
    for (unsigned i = 0; i < n; ++i) {
        // Made here: the job's thread alone touches its own copy.
        ZTFile* copy = file_->duplicate(0);
        if (copy == nullptr) break;
        try {
            helpers_.emplace_back([this, copy] {
                while (readNextChunk(copy, true)) {
                }
                delete copy;
            });
        } catch (const std::system_error&) {
            delete copy;  // no thread: the job's thread reads it all
            break;
        }
    }
}

void TZTAsciiExport::stopHelpers() {
    {
        std::lock_guard<std::mutex> lock(readLock_);
        stopHelpers_.store(true);
    }
    chunkRead_.notify_all();  // a helper waiting for the writing to move on
    for (std::thread& helper : helpers_) helper.join();
    helpers_.clear();
}

bool TZTAsciiExport::readNextChunk(ZTFile* file, bool helper) {
    std::size_t chunk, count;
    {
        std::unique_lock<std::mutex> lock(readLock_);
        for (;;) {
            if (helper && stopHelpers_.load()) return false;
            // A helper of a streamed file waits for the walk to tell more records.
            const bool more = nextChunk_ < chunkDone_.size();
            if (!more && !(helper && streamOpen_)) return false;
            if (more && (!toFile() || nextChunk_ < writtenChunks_ + kAheadChunks)) break;
            if (!helper) return false;
            chunkRead_.wait(lock);
        }
        chunk = nextChunk_++;
        count = std::min(kChunk, published_ - chunk * kChunk);
    }
    // The chunk's entries; a streamed file's lie in a ring.
    const std::size_t first = chunk * kChunk % byNumber_.size();
    std::vector<uint32_t> ids(count);
    for (std::size_t k = 0; k < count; ++k) ids[k] = byNumber_[first + k].first;
    // Each chunk fills lines of its own. A read that started over hands a record again.
    std::string text;
    readRecordsValues(file, ids.data(), count, fields_,
                      [&](std::size_t k, std::vector<std::vector<std::string>>& values) {
                          const std::size_t place = byNumber_[first + k].second;
                          std::string& line = lines_[place % lines_.size()];
                          line.clear();
                          if (!toFile()) {
                              appendLineText(&line, values);
                              return;
                          }
                          text.clear();
                          appendLineText(&text, values);
                          if (text.empty() && commaSeparated_) text = "\"\"";
                          appendUtf8Text(&line, text);
                      });
    {
        std::lock_guard<std::mutex> lock(readLock_);
        readCount_ += count;
        chunkDone_[chunk] = 1;
        ++chunksRead_;
    }
    chunkRead_.notify_all();
    return true;
}

void TZTAsciiExport::readUntil(std::size_t count) {
    count = std::min(count, byNumber_.size());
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
    if (streaming_) {
        // A new chunk's entries take the place of one written: its lines must be out first.
        const std::size_t chunk = told_ / kChunk;
        while (!writeFailed_ && chunk >= writtenChunks_ + kAheadChunks) (void)writeNextChunk(true);
        byNumber_[told_ % byNumber_.size()] = {recordID, uint32_t(told_)};
        ++told_;
        if (told_ % kChunk == 0) publishChunk();
        // The lines read meanwhile go out as they come.
        while (!writeFailed_ && writeNextChunk(false)) {
        }
        return !writeFailed_;
    }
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
                chunkRead_.wait(lock, [&] { return chunksRead_ == nextChunk_; });
                nextChunk_ = std::max(nextChunk_, chunk);
            }
            writtenChunks_ = chunk;  // the reading may move on past the lines written
            lock.unlock();
            chunkRead_.notify_all();
        }
        awaitChunk(chunk);
        for (std::size_t k = next_; k < at; ++k) std::string().swap(lines_[k % lines_.size()]);
        std::string& line = lines_[at % lines_.size()];
        buffer_ += line;
        buffer_ += "\r\n";
        std::string().swap(line);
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
    if (!expected_.empty()) {
        // The lines in the order given, after the names.
        readUntil(byNumber_.size());
        stopHelpers();
        std::size_t total = buffer_.size();
        for (std::size_t k = 0; k < lines_.size(); ++k)
            if (called_[k]) total += lines_[k].size() + 2;
        buffer_.reserve(total);
        for (std::size_t k = 0; k < lines_.size(); ++k)
            if (called_[k]) buffer_.append(lines_[k]).append("\r\n");
        lines_.clear();
    }
    // The clipboard: the text, then the result under the private format.
    ZTClipboard& clipboard = clipboard_;
    if (!clipboard.openForWrite(owner_)) return failWith("The clipboard cannot be opened.");
    ZTGlobalMem* text = clipboard.createMem(2000);
    bool ok = text != nullptr;
    if (ok) {
        ok = text->write(buffer_.data(), uint32_t(buffer_.size())) && text->writeEnd() &&
             clipboard.setData(qv::kClipboardText);
    }
    if (ok && !resultBlock_.empty()) {
        ZTGlobalMem* block = clipboard.createMem(ZTResult::kBlockGrowStep);
        ok = block != nullptr && block->write(resultBlock_.data(), uint32_t(resultBlock_.size())) &&
             clipboard.setData(kClipboardFormat);
    }
    clipboard.close();
    return ok || failWith("The clipboard cannot be written.");
}
