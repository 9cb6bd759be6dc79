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
constexpr std::size_t kFlushAt = 1 << 16;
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
    // A file is UTF-8, and so is the clipboard's text, made once here. Most bytes are ASCII,
    // the same in both.
    if (fileName_.empty()) {
        qv::appendAnsiAsUtf8(buffer_, line_);
    } else {
        for (std::size_t from = 0; from < line_.size();) {
            std::size_t at = from;
            while (at < line_.size() && static_cast<unsigned char>(line_[at]) < 0x80) ++at;
            buffer_.append(line_, from, at - from);
            if (at == line_.size()) break;
            buffer_ += qv::ansiToUtf8(std::string_view(line_).substr(at, 1));
            from = at + 1;
        }
    }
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
    // The helpers of a scan read the fields they were given: other fields start over.
    if (scanFed_ && *fieldIDs != fields_) resetReading();
    if (!scanFed_) fields_ = *fieldIDs;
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
// A copy this large is read by helpers too, each on its own copy of the database.
constexpr std::size_t kHelpedFrom = 4 * kChunk;
constexpr unsigned kMaxHelpers = 3;
}  // namespace

void TZTAsciiExport::scanStarted(ZTFile* file, const std::vector<uint32_t>& fieldIDs) {
    if (!fileName_.empty() || file == nullptr) return;
    resetReading();
    fields_ = fieldIDs;
    scanFed_ = true;
    helperFile_ = HelperFile::of(file);
}

void TZTAsciiExport::scanned(uint32_t recordID) {
    if (!scanFed_) return;
    scanBatch_.emplace_back(recordID, uint32_t(expected_.size()));
    expected_.push_back(recordID);
    if (scanBatch_.size() == kChunk) passScanBatch(false);
    // As large as a copy the helpers read: they start on the chunks passed so far.
    if (expected_.size() == kHelpedFrom) startHelpers();
}

void TZTAsciiExport::scanEnded() {
    if (scanFed_) passScanBatch(true);
}

void TZTAsciiExport::passScanBatch(bool last) {
    // Each chunk in the order of the record numbers, so that its rows are walked.
    std::sort(scanBatch_.begin(), scanBatch_.end());
    {
        std::lock_guard<std::mutex> lock(readLock_);
        order_.insert(order_.end(), scanBatch_.begin(), scanBatch_.end());
        orderFinal_ = last;
    }
    scanBatch_.clear();
    chunkReady_.notify_all();
}

void TZTAsciiExport::expectRecords(const uint32_t* ids, std::size_t count) {
    if (!fileName_.empty() || file_ == nullptr || count == 0) return;
    // What the scan passed on is being read already, unless the records differ.
    if (scanFed_ && orderFinal_ && std::equal(ids, ids + count, expected_.begin(), expected_.end()))
        return startReading();
    resetReading();
    expected_.assign(ids, ids + count);
    order_.reserve(count);
    for (std::size_t k = 0; k < count; ++k) order_.emplace_back(ids[k], uint32_t(k));
    std::sort(order_.begin(), order_.end());
    orderFinal_ = true;
    startReading();
    helperFile_ = HelperFile::of(file_);
    if (count >= kHelpedFrom) startHelpers();
}

void TZTAsciiExport::resetReading() {
    stopHelpers();
    scanFed_ = false;
    expected_.clear();
    scanBatch_.clear();
    order_.clear();
    orderFinal_ = false;
    chunkLines_.clear();
    nextChunk_ = 0;
    readCount_ = 0;
    called_.clear();
    next_ = 0;
}

void TZTAsciiExport::startReading() {
    called_.assign(expected_.size(), 0);
    next_ = 0;
}

TZTAsciiExport::HelperFile TZTAsciiExport::HelperFile::of(ZTFile* file) {
    // The setting in KiB gives the same memory as the file's own.
    return {file->getFullPath(), file->getFlags(), file->getOpenMode() & 15,
            file->getBufferingKiB()};
}

void TZTAsciiExport::startHelpers() {
    stopHelpers_.store(false);
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned n = cores > 1 ? std::min(kMaxHelpers, cores - 1) : 0;
    for (unsigned i = 0; i < n; ++i) {
        try {
            // Each helper opens its own copy of the database on its own thread, beside the
            // others (as ZTFile::duplicate would).
            helpers_.emplace_back([this, at = helperFile_] {
                ZTFile copy(at.path.c_str(), at.flags);
                copy.setBuffering(at.buffering);
                // Without its copy the helper reads nothing: the others and the job read it all.
                if ((copy.open(at.mode, false) & 15) != at.mode) return;
                while (readNextChunk(&copy, true)) {
                }
            });
        } catch (const std::system_error&) {
            break;  // no thread: the others and the job's thread read it all
        }
    }
}

void TZTAsciiExport::stopHelpers() {
    {
        std::lock_guard<std::mutex> lock(readLock_);
        stopHelpers_.store(true);
    }
    chunkReady_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
    helpers_.clear();
}

bool TZTAsciiExport::readNextChunk(ZTFile* file, bool wait) {
    std::vector<std::pair<uint32_t, uint32_t>> chunk;
    std::vector<std::string>* lines = nullptr;
    {
        std::unique_lock<std::mutex> lock(readLock_);
        // A chunk is ready once the scan passed its end, or the list is whole.
        const auto ready = [&] {
            const std::size_t first = nextChunk_ * kChunk;
            return first + kChunk <= order_.size() || (orderFinal_ && first < order_.size());
        };
        if (wait)
            chunkReady_.wait(lock, [&] { return stopHelpers_.load() || orderFinal_ || ready(); });
        if (stopHelpers_.load() && wait) return false;
        if (!ready()) return false;
        const std::size_t first = nextChunk_++ * kChunk;
        const std::size_t count = std::min(kChunk, order_.size() - first);
        chunk.assign(order_.begin() + std::ptrdiff_t(first),
                     order_.begin() + std::ptrdiff_t(first + count));
        lines = &chunkLines_.emplace_back(count);  // a deque: the others' stay where they are
    }
    std::vector<uint32_t> ids(chunk.size());
    for (std::size_t k = 0; k < chunk.size(); ++k) ids[k] = chunk[k].first;
    // Each chunk fills lines of its own, in their final encoding.
    std::string line;
    readRecordsValues(file, ids.data(), ids.size(), fields_,
                      [&](std::size_t k, std::vector<std::vector<std::string>>& values) {
                          line.clear();
                          appendLineText(&line, values);
                          std::string& out = (*lines)[k];
                          out.clear();  // a read started over
                          qv::appendAnsiAsUtf8(out, line);
                      });
    {
        std::lock_guard<std::mutex> lock(readLock_);
        readCount_ += chunk.size();
    }
    chunkRead_.notify_all();
    return true;
}

void TZTAsciiExport::readUntil(std::size_t count) {
    count = std::min(count, expected_.size());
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

bool TZTAsciiExport::set(uint32_t recordID) {
    if (!expected_.empty()) {
        // Calls come in the expected order; a record passed over has no line.
        std::size_t at = next_;
        while (at < expected_.size() && expected_[at] != recordID) ++at;
        if (at < expected_.size()) {
            called_[at] = 1;
            next_ = at + 1;
            // As many records read as set was called for: the progress is the reading's.
            readUntil(next_);
            return true;
        }
        return failWith("The record " + std::to_string(recordID) + " was not expected.");
    }
    readRecordValues(file_, recordID, fields_, &values_);
    line_.clear();
    appendLineText(&line_, values_);
    return endLine();
}

bool TZTAsciiExport::close(bool complete) {
    if (!complete) stopHelpers();
    if (!fileName_.empty()) {
        std::string error;
        if (complete && flush() && out_.commit(&error)) return true;
        out_.abandon();
        return complete ? failWith(error.empty() ? getError() : error) : false;
    }
    if (!complete) {
        clipboard_.close();
        return false;
    }
    if (!expected_.empty() && orderFinal_) {
        // The lines in the order given, after the names.
        readUntil(expected_.size());
        stopHelpers();
        std::vector<const std::string*> byPlace(expected_.size(), nullptr);
        for (std::size_t c = 0; c < chunkLines_.size(); ++c)
            for (std::size_t k = 0; k < chunkLines_[c].size(); ++k)
                byPlace[order_[c * kChunk + k].second] = &chunkLines_[c][k];
        std::size_t total = buffer_.size();
        for (std::size_t k = 0; k < byPlace.size(); ++k)
            if (called_[k] && byPlace[k]) total += byPlace[k]->size() + 2;
        buffer_.reserve(total);
        for (std::size_t k = 0; k < byPlace.size(); ++k)
            if (called_[k] && byPlace[k]) buffer_.append(*byPlace[k]).append("\r\n");
        chunkLines_.clear();
    }
    // The clipboard: the text, then the result under the private format.
    ZTClipboard& clipboard = clipboard_;
    if (!clipboard.openForWrite(owner_)) return failWith("The clipboard cannot be opened.");
    bool ok = clipboard.setUtf8Text(std::move(buffer_));
    buffer_.clear();
    if (ok && !resultBlock_.empty()) {
        ZTGlobalMem* block = clipboard.createMem(ZTResult::kBlockGrowStep);
        ok = block != nullptr && block->write(resultBlock_.data(), uint32_t(resultBlock_.size())) &&
             clipboard.setData(kClipboardFormat);
    }
    clipboard.close();
    return ok || failWith("The clipboard cannot be written.");
}
