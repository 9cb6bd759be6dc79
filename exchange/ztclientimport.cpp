#include "exchange/ztclientimport.h"

#include <cstdio>

#include "platform/ansi_text.h"
#include "ztdb/util/ztstr.h"

namespace {

bool isUtf8(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        char32_t cp;
        if (!qv::decodeUtf8(s, pos, cp)) return false;
    }
    return true;
}

// Whether a row that importRecord left without a record should have made one: it holds text
// besides the separators (a lone '>' names no link and writes nothing).
bool holdsText(const std::string& line) {
    return line.find_first_not_of("\t|>") != std::string::npos;
}

constexpr int32_t kImportBufferKiB = 64 << 10;
// The journal's length before a checkpoint syncs every file: each publish rewrites most of the
// value index, so that a checkpoint after a few publishes syncs what the next ones write again.
// A hundred thousand lines of eight columns commit about 240 MB.
constexpr int64_t kImportJournalBytes = int64_t{256} << 20;
// Index nodes each tag of the job's handle may hold while it imports (about 30,000): most of
// the value index's leaves that the lines of one publish touch.
constexpr int32_t kImportNodeKiB = 16 << 10;
// Each publish rewrites every index leaf its lines touched, and lines of random values touch
// most of them, so that a publish costs nearly as much for few lines as for many: an import
// publishes every 50,000 lines (about 2.5 s of a fresh database's import), and at the latest
// three seconds after the last (a crash loses no more; the framework's jobs commit at most
// every four seconds).
constexpr uint32_t kImportPublishLines = 50000;
constexpr int32_t kImportPublishMilliseconds = 3000;

}  // namespace

ZTClientImport::ZTClientImport(ZTFile* file, const char* sourceName, DialogCallback callback,
                               void* user)
    : ZTThread(file, true),
      sourceName_(sourceName ? sourceName : ""),
      dialog_(callback),
      user_(user),
      refreshInfo_(0) {}

ZTClientImport::~ZTClientImport() {
    waitForEnd();
}

void ZTClientImport::setOptions(const std::vector<bool>* columns, int options) {
    options_ = options;
    if (columns)
        columns_ = *columns;
    else
        columns_.clear();
}

void ZTClientImport::createSets(const char* setName, const std::vector<std::string>& names,
                                uint32_t setID) {
    setName_ = setName ? setName : "";
    initStructure(names);
    setID_ = setID;
}

void ZTClientImport::initStructure(const std::vector<std::string>& names) {
    // Names that fold alike (case, accents, punctuation) share one target column.
    std::vector<std::string> folded;
    map_.clear();
    uint32_t next = 0;
    for (const std::string& name : names) {
        ZTStr f;
        f.assign(name.c_str());
        f.fold(nullptr);
        uint32_t target = next;
        for (std::size_t j = 0; j < folded.size(); ++j) {
            if (folded[j] == f.text) {
                target = map_[j];
                break;
            }
        }
        if (target == next) ++next;
        folded.push_back(f.text);
        map_.push_back(target);
    }
    header_ = convertToStr(names, map_, false);
}

std::string ZTClientImport::convertToStr(const std::vector<std::string>& values,
                                         const std::vector<uint32_t>& map, bool join) {
    std::vector<std::string> slots;
    const std::size_t n = map.empty() ? values.size() : std::min(values.size(), map.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t t = map.empty() ? i : map[i];
        if (slots.size() <= t) slots.resize(t + 1);
        if (slots[t].empty())
            slots[t] = values[i];
        else if (join)
            slots[t] += "|" + values[i];
    }
    std::string line;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i > 0) line += '\t';
        line += slots[i];
    }
    return line;
}

bool ZTClientImport::readSource(bool preview, int limit) {
    preview_ = preview;
    limit_ = limit;
    column_ = 0;
    records_ = rows_ = 0;
    widerRows_ = 0;
    rowWider_ = false;
    headerColumns_ = 0;
    firstRow_ = true;
    value_.clear();
    values_.clear();
    percent_.reset();
    cancelled_ = false;
    stop_ = Stop::kNone;
    stopPath_.clear();
    return readClientSource() && stop_ == Stop::kNone;
}

bool ZTClientImport::fail(Stop reason, const std::string& path) {
    if (stop_ == Stop::kNone) {
        stop_ = reason;
        stopPath_ = path;
    }
    return false;
}

bool ZTClientImport::convertValue(std::string* out) {
    if (hasOption(kDos)) {
        *out = qv::oemToAnsi(value_);
    } else if (!sourceUtf8_ || (utf8PerValue_ && !isUtf8(value_))) {
        *out = value_;
    } else {
        std::size_t bad = 0;
        std::optional<std::string> ansi = qv::utf8ToAnsi(value_, &bad);
        if (!ansi) {
            char32_t cp = 0xFFFD;
            std::size_t pos = bad;
            if (!qv::decodeUtf8(value_, pos, cp)) cp = static_cast<unsigned char>(value_[bad]);
            stopRow_ = rowNumber();
            stopColumn_ = column_ + 1;
            stopChar_ = cp;
            return fail(Stop::kNotStorable);
        }
        *out = std::move(*ansi);
    }
    // A TAB would split the value and a break would end the row: a blank and the break mark.
    for (char& c : *out) {
        if (c == '\t')
            c = ' ';
        else if (c == '\n')
            c = static_cast<char>(0xB6);
    }
    return true;
}

bool ZTClientImport::insertField(int percent) {
    std::string stored;
    if (!convertValue(&stored)) return false;
    bool goOn = true;
    if (preview_)
        dlgCallCallBack(kPreviewValue, reinterpret_cast<uintptr_t>(stored.c_str()),
                        uintptr_t(column_));
    else
        goOn = setPercent(percent);
    const std::size_t known = columns_.empty() ? map_.size() : columns_.size();
    if (!preview_ && known > 0 && std::size_t(column_) >= known && !stored.empty())
        rowWider_ = true;
    if (goOn && (columns_.empty() ||
                 (std::size_t(column_) < columns_.size() && columns_[std::size_t(column_)])))
        values_.push_back(std::move(stored));
    value_.clear();
    ++column_;
    if (firstRow_) ++headerColumns_;
    return goOn;
}

bool ZTClientImport::insertRecord() {
    bool ok = true;
    if (preview_) {
        const std::string line = convertToStr(values_, {}, false);
        dlgCallCallBack(kPreviewRow, reinterpret_cast<uintptr_t>(line.c_str()),
                        uintptr_t(records_));
    } else if (!firstRow_ || hasOption(kFirstRow)) {
        if (rowWider_) ++widerRows_;
        const std::string line = convertToStr(values_, map_, true);
        if (!line.empty()) {
            ZTFile* file = getThreadFile();
            const uint32_t record =
                file ? file->importRecord(line.c_str(), &targetFields_, setID_, 1, &refreshInfo_)
                     : 0;
            if (record != 0)
                ++written_;
            else if (holdsText(line))
                ok = fail(Stop::kWriteFailed);
            // The lock goes only to a writer that waits for it: readers need no lock, and a
            // pause every two seconds would only idle the import.
            if (ok && yieldLock(true) < 0) ok = fail(Stop::kWriteFailed);
        }
    }
    value_.clear();
    column_ = 0;
    rowWider_ = false;
    values_.clear();
    ++rows_;
    if (!firstRow_) ++records_;
    firstRow_ = false;
    return ok;
}

bool ZTClientImport::setPercent(int percent) {
    if (!percent_.changed(percent)) return !cancelled_;
    const bool goOn = progress_ ? progress_->progressed(percent)
                                : notify(kZTCodeProgress, 0, uintptr_t(percent)) != kZTAnswerStop;
    if (!goOn) {
        cancelled_ = true;
        fail(Stop::kCancelled);
    }
    return goOn;
}

void ZTClientImport::getRefreshInfo(ZTRefreshInfo* info) const {
    if (info) info->assign(refreshInfo_);
}

uint32_t ZTClientImport::dlgCallCallBack(uint32_t code, uintptr_t a, uintptr_t b) {
    return dialog_ ? dialog_(code, a, b, user_) : 0;
}

void ZTClientImport::run() {
    ZTFile* file = getThreadFile();
    stop_ = Stop::kNone;
    if (file == nullptr || !file->isOpen()) {
        fail(Stop::kInUse);
        return;
    }
    // The job's own handle: each row's keys go to random places of the value index, which a
    // buffer the size of a common page cache keeps mostly in memory. Its publishes are commits
    // that each rewrite the index blocks their lines touched: fewer of them, each holding more.
    if (ownsFile()) {
        file->growBuffering(kImportBufferKiB, kImportJournalBytes);
        file->setImportPublishEvery(kImportPublishLines, kImportPublishMilliseconds);
        file->holdIndexNodes(kImportNodeKiB);
    }
    targetFields_.init(file, 0);
    if (setID_ == 0) {
        setID_ = file->prepareImport(setName_.c_str(), header_.c_str(), &targetFields_, true, true,
                                     &refreshInfo_, &droppedColumns_);
        if (setID_ == 0) {
            fail(Stop::kNoSet);
            return;
        }
    } else {
        (void)file->prepareImport(setName_.c_str(), header_.c_str(), &targetFields_, true, false,
                                  &refreshInfo_, &droppedColumns_);
        if (targetFields_.size == 0 && !header_.empty()) {
            fail(Stop::kNoSet);
            return;
        }
    }
    if (!file->lock(false)) {
        fail(Stop::kWriteFailed);
        return;
    }
    (void)readSource(false, 0);
    // The nodes go back to the usual few, written in this lock's last commit.
    if (ownsFile()) file->holdIndexNodes(0);
    if (!file->unlock()) fail(Stop::kWriteFailed);  // the first reason stays
}

std::string ZTClientImport::stopMessage() const {
    if (stop_ != Stop::kNotStorable) return std::string();
    char text[96];
    std::snprintf(text, sizeof text, "Row %lld, column %d cannot be stored: U+%04X.",
                  static_cast<long long>(stopRow_), stopColumn_, unsigned(stopChar_));
    return text;
}
