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
// A copy this large is read by helpers too, each on its own copy of the database.
constexpr std::size_t kHelpedFrom = 4 * kChunk;
constexpr unsigned kMaxHelpers = 3;
}  // namespace

void TZTAsciiExport::expectRecords(const uint32_t* ids, std::size_t count) {
    if (!fileName_.empty() || file_ == nullptr || count == 0) return;
    stopHelpers();
    expected_.assign(ids, ids + count);
    byNumber_.clear();
    byNumber_.reserve(count);
    for (std::size_t k = 0; k < count; ++k) byNumber_.emplace_back(ids[k], uint32_t(k));
    std::sort(byNumber_.begin(), byNumber_.end());
    lines_.assign(count, {});
    called_.assign(count, 0);
    next_ = 0;
    nextChunk_.store(0);
    readCount_ = 0;
    if (count >= kHelpedFrom) startHelpers();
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
                while (!stopHelpers_.load() && readNextChunk(copy)) {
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
    stopHelpers_.store(true);
    for (std::thread& helper : helpers_) helper.join();
    helpers_.clear();
}

bool TZTAsciiExport::readNextChunk(ZTFile* file) {
    const std::size_t first = nextChunk_.fetch_add(1) * kChunk;
    if (first >= byNumber_.size()) return false;
    const std::size_t count = std::min(kChunk, byNumber_.size() - first);
    std::vector<uint32_t> ids(count);
    for (std::size_t k = 0; k < count; ++k) ids[k] = byNumber_[first + k].first;
    // Each chunk fills lines of its own, in their final encoding.
    std::string line;
    readRecordsValues(file, ids.data(), count, fields_,
                      [&](std::size_t k, std::vector<std::vector<std::string>>& values) {
                          line.clear();
                          appendLineText(&line, values);
                          std::string& out = lines_[byNumber_[first + k].second];
                          out.clear();  // a read started over
                          qv::appendAnsiAsUtf8(out, line);
                      });
    {
        std::lock_guard<std::mutex> lock(readLock_);
        readCount_ += count;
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
        if (readNextChunk(file_)) continue;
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
