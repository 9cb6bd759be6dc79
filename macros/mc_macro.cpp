#include "macros/mc_macro.h"

#include <algorithm>
#include <cstring>

#include "macros/mc_tables.h"
#include "macros/mc_text.h"
#include "ztdb/cursors/ztatom.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/rows/ztrec.h"

namespace qv {

namespace {

std::string doubledAmpersands(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += '&';
        out += c;
    }
    return out;
}

}  // namespace

std::string MCMacro::getMenuText() const {
    std::string out = doubledAmpersands(name_);
    if (getIsSwitchTo())
        out += " (" + doubledAmpersands(appTitle_) + ")";
    else
        out += ' ';
    return out + '\t' + hotKeyText_;
}

SMACRO SMACRO::make(const std::string& name, uint32_t window, uint32_t signature,
                    const MCErec& hotKey, uint8_t trigger) {
    SMACRO s;
    std::memcpy(s.bytes.data() + 2, name.data(), std::min(name.size(), kMacroNameMax));
    writeLong(s.bytes.data() + 28, window);
    writeLong(s.bytes.data() + 32, signature);
    hotKey.toBytes(s.bytes.data() + 36);
    s.bytes[45] = trigger;
    return s;
}

SMACRO SMACRO::fromBytes(const uint8_t* p) {
    SMACRO s;
    std::memcpy(s.bytes.data(), p, kSize);
    return s;
}

std::string SMACRO::name() const {
    const char* p = reinterpret_cast<const char*>(bytes.data() + 2);
    return std::string(p, strnlen(p, kMacroNameMax));
}

MCMacro::MCMacro(ZTFile* file) : file_(file) {
    setWord(2, 1);
    setWord(6, 1);
    setWord(8, 1);
    setWord(14, kDefaultRatio);
}

void MCMacro::setHotKeyCode(const MCErec& key) {
    key.toBytes(props_.data() + 46);
    hotKeyText_ = key.key.virtualKey ? stErec(key) : std::string();
}

std::string MCMacro::storedPath(const std::string& path, const std::string& programFolder) {
    if (!programFolder.empty() && path.size() > programFolder.size() &&
        path.compare(0, programFolder.size(), programFolder) == 0 &&
        path.find('/', programFolder.size()) == std::string::npos)
        return path.substr(programFolder.size());
    return path;
}

std::string MCMacro::usedPath(const std::string& stored, const std::string& programFolder) {
    if (stored.empty() || stored.find('/') != std::string::npos) return stored;
    return programFolder + stored;
}

std::string MCMacro::getLaunchFile(const std::string& programFolder) const {
    return usedPath(program_, programFolder);
}

void MCMacro::setLaunchFile(const std::string& path, const std::string& programFolder) {
    program_ = storedPath(path, programFolder);
}

namespace {

template <class T>
std::vector<uint8_t> packList(const std::vector<T>& list) {
    std::vector<uint8_t> out(list.size() * sizeof(T));
    for (size_t i = 0; i < list.size(); ++i) {
        if constexpr (sizeof(T) == 4)
            writeLong(out.data() + 4 * i, list[i]);
        else if constexpr (sizeof(T) == 2)
            writeWord(out.data() + 2 * i, list[i]);
        else
            out[i] = list[i];
    }
    return out;
}

template <class T>
void unpackList(const uint8_t* p, uint32_t length, std::vector<T>* list) {
    list->clear();
    for (uint32_t i = 0; i + sizeof(T) <= length; i += sizeof(T)) {
        if constexpr (sizeof(T) == 4)
            list->push_back(readLong(p + i));
        else if constexpr (sizeof(T) == 2)
            list->push_back(readWord(p + i));
        else
            list->push_back(p[i]);
    }
}

// The record's first row of the item, when there is one.
bool findItem(ZTAtom& atom, uint32_t record, uint32_t item, uint32_t position = 1) {
    if (record == 0) return false;
    return atom.find(record, item, position, nullptr, nullptr, false) == 0 &&
           atom.recordID == record && atom.typeID == item &&
           (position <= 1 || atom.position == position);
}

// A chunk is replayable when its entries run whole to an end entry.
bool soundChunk(const uint8_t* p, size_t length) {
    size_t at = 0;
    while (at + 2 <= length) {
        if (readWord(p + at) == kEntryEnd) return true;
        const size_t size = CBufferMacro::entrySize(p + at, length - at);
        if (size == 0) return false;
        at += size;
    }
    return false;
}

}  // namespace

bool MCMacro::writeBinary(uint32_t item, const std::vector<uint8_t>& bytes) {
    ZTBinaryAtom atom(file_, 0);
    const bool there = findItem(atom, recordID_, item);
    if (bytes.empty()) {
        if (!there) return true;
        return atom.write(recordID_, item, 1, "", 0, false) != ZTAtom::kWriteFailed;
    }
    const int r = atom.writeData(recordID_, item, 1, bytes.data(), uint32_t(bytes.size()), false);
    if (r == ZTAtom::kWriteFailed) return false;
    if (recordID_ == 0) recordID_ = atom.recordID;
    return true;
}

bool MCMacro::writeTexts(bool all) {
    (void)all;  // rows are written over in place: a record never gets two rows of one item
    // A new record is made by its properties block, which is never empty.
    if (!writeBinary(mcitem::kProperties, std::vector<uint8_t>(props_.begin(), props_.end())))
        return false;
    const std::pair<uint32_t, const std::string*> texts[] = {{mcitem::kName, &name_},
                                                             {mcitem::kAppTitle, &appTitle_},
                                                             {mcitem::kHotKeyText, &hotKeyText_},
                                                             {mcitem::kCondition, &condition_},
                                                             {mcitem::kBitmap, &bitmap_},
                                                             {mcitem::kProgram, &program_},
                                                             {mcitem::kParams, &params_},
                                                             {mcitem::kWorkDir, &workDir_},
                                                             {mcitem::kComment, &comment_}};
    for (const auto& [item, text] : texts) {
        ZTAtom atom(file_, 0);
        const bool there = findItem(atom, recordID_, item);
        if (text->empty() && !there) continue;
        if (atom.write(recordID_, item, 1, text->c_str(), 0, false) == ZTAtom::kWriteFailed)
            return false;
    }
    return true;
}

bool MCMacro::write(bool all) {
    if (!file_) return false;
    ZTWriteLock lock(file_);
    if (!lock) return false;
    const uint32_t before = recordID_;
    const bool ok = writeTexts(all);
    if (!ok) recordID_ = before;
    return lock.release() && ok;
}

void MCMacro::saveBloc(CBufferMacro& buffer) {
    const uint8_t end[2] = {uint8_t(kEntryEnd & 0xFF), uint8_t(kEntryEnd >> 8)};
    if (!buffer.set(end)) {
        // No room for the end entry: the last entry gives way to it.
        buffer.setLen(buffer.len() >= 2 ? buffer.len() - 2 : 0);
        (void)buffer.set(end);
    }
    pending_.emplace_back(buffer.start(), buffer.start() + buffer.len());
    buffer.init();
}

bool MCMacro::writeChunk(uint16_t subIndex, const std::vector<uint8_t>& bytes) {
    ZTBinaryAtom atom(file_, 0);
    const int r = atom.writeData(recordID_, mcitem::kChunk, subIndex, bytes.data(),
                                 uint32_t(bytes.size()), false);
    if (r == ZTAtom::kWriteFailed) return false;
    if (recordID_ == 0) recordID_ = atom.recordID;
    return true;
}

bool MCMacro::writeInfoSequence() {
    for (uint32_t field : fields) {
        // The field's name row as a reference of this macro.
        ZTAtom name(file_, 0);
        if (findItem(name, field, mcitem::kFieldRef) && name.valueID != 0) {
            ZTAtom ref(file_, 0);
            if (ref.write(recordID_, mcitem::kFieldRef, ZTRec::kNoPosition, "", name.valueID,
                          true) == ZTAtom::kWriteFailed)
                return false;
        }
    }
    std::vector<uint8_t> calls;
    for (const SMACRO& s : macros) calls.insert(calls.end(), s.bytes.begin(), s.bytes.end());
    return writeBinary(mcitem::kFields, packList(fields)) &&
           writeBinary(mcitem::kLinks, packList(links)) &&
           writeBinary(mcitem::kIntervalFirst, packList(intervalFirst)) &&
           writeBinary(mcitem::kIntervalLast, packList(intervalLast)) &&
           writeBinary(mcitem::kCycleKinds, packList(cycleKinds)) &&
           writeBinary(mcitem::kWindows, packList(windows)) && writeBinary(mcitem::kMacros, calls);
}

bool MCMacro::removeSequence(bool chunks) {
    setLinkFollowed(false);
    if (recordID_ == 0) return true;
    if (chunks && file_->hasValue(recordID_, mcitem::kChunk) &&
        !file_->deleteValues(recordID_, mcitem::kChunk, nullptr))
        return false;
    for (uint32_t item :
         {mcitem::kFieldRef, mcitem::kRemoved3, mcitem::kFields, mcitem::kMacros, mcitem::kWindows,
          mcitem::kIntervalFirst, mcitem::kIntervalLast, mcitem::kLinks, mcitem::kCycleKinds}) {
        if (file_->hasValue(recordID_, item) && !file_->deleteValues(recordID_, item, nullptr))
            return false;
    }
    return true;
}

bool MCMacro::commitRecording() {
    if (!file_) return false;
    // An empty first chunk (just its end entry) and nothing else: nothing was recorded.
    size_t kept = 0;
    for (const auto& chunk : pending_)
        if (!(chunk.size() == 2 && readWord(chunk.data()) == kEntryEnd)) ++kept;
    if (kept == 0) {
        pending_.clear();
        return true;
    }
    ZTWriteLock lock(file_);
    if (!lock) return false;
    const uint32_t before = recordID_;
    bool ok = true;
    for (const auto& chunk : pending_) {
        if (chunk.size() == 2 && readWord(chunk.data()) == kEntryEnd) continue;
        ok = ok && writeChunk(nextChunk_++, chunk);
    }
    ok = ok && writeTexts(true) && writeInfoSequence();
    if (!ok) recordID_ = before;
    pending_.clear();
    return lock.release() && ok;
}

bool MCMacro::rewriteSequence(const std::vector<std::vector<uint8_t>>& chunks) {
    if (!file_) return false;
    ZTWriteLock lock(file_);
    if (!lock) return false;
    bool ok = removeSequence();
    uint16_t sub = 1;
    for (const auto& chunk : chunks) ok = ok && writeChunk(sub++, chunk);
    ok = ok && writeTexts(false) && writeInfoSequence();
    return lock.release() && ok;
}

bool MCMacro::deleteFile() {
    if (!file_ || recordID_ == 0) return true;
    if (!file_->deleteRecord(recordID_, nullptr)) return false;
    recordID_ = 0;
    return true;
}

void MCMacro::readText(std::string* text) {
    ConvertSequence convert(this);
    *text = convert.BinToString();
}

int MCMacro::isErrorCompilation(const std::string& text, MCCompileError* error) {
    ConvertSequence convert(this);
    const int result = convert.compile(text, false);
    if (error) *error = convert.error();
    return result;
}

int MCMacro::writeText(const std::string& text, MCCompileError* error) {
    if (!file_ || file_->isReadOnly()) return kWriteTextFailed;
    // The fields are looked up under the lock that writes: none can go meanwhile.
    ZTWriteLock lock(file_);
    if (!lock) return kWriteTextFailed;
    ConvertSequence convert(this);
    const int result = convert.compile(text, true);
    if (error) *error = convert.error();
    if (result != -1) {
        (void)lock.release();
        return result;
    }
    const MCCompiled& compiled = convert.compiled();
    // What is in memory comes back when the write fails.
    const auto props = props_;
    auto oldFields = fields;
    auto oldLinks = links;
    auto oldMacros = macros;
    auto oldFirst = intervalFirst;
    auto oldLast = intervalLast;
    auto oldKinds = cycleKinds;
    // Only the chunks that differ are written: a text saved unchanged, or changed in one
    // place, rewrites few rows of a long macro.
    const std::vector<std::vector<uint8_t>> before = readChunks();
    bool ok = removeSequence(false);
    setLinkFollowed(compiled.linkFollowed);
    fields = compiled.fields;
    links = compiled.links;
    linkSeen.assign(links.size(), 0);
    macros = compiled.macros;
    // Loops are entries now, not intervals.
    intervalFirst.clear();
    intervalLast.clear();
    cycleKinds.clear();
    for (size_t i = 0; i < compiled.chunks.size(); ++i)
        if (i >= before.size() || before[i] != compiled.chunks[i])
            ok = ok && writeChunk(uint16_t(i + 1), compiled.chunks[i]);
    for (size_t i = compiled.chunks.size(); ok && i < before.size(); ++i) {
        ZTAtom atom(file_, 0);
        ok = atom.write(recordID_, mcitem::kChunk, uint32_t(i + 1), "", 0, false) !=
             ZTAtom::kWriteFailed;
    }
    ok = ok && writeTexts(false) && writeInfoSequence();
    ok = lock.release() && ok;
    if (!ok) {
        props_ = props;
        fields = std::move(oldFields);
        links = std::move(oldLinks);
        linkSeen.assign(links.size(), 0);
        macros = std::move(oldMacros);
        intervalFirst = std::move(oldFirst);
        intervalLast = std::move(oldLast);
        cycleKinds = std::move(oldKinds);
        return kWriteTextFailed;
    }
    subIndex_ = 1;
    return -1;
}

bool MCMacro::readBloc(CBufferMacro& buffer, bool plain, bool moreField, bool moreLink) {
    if (!plain) {
        const size_t n = std::min({intervalFirst.size(), intervalLast.size(), cycleKinds.size()});
        for (size_t i = 0; i < n; ++i)
            if (intervalFirst[i] == subIndex_ && activeKind_ == 0) activeKind_ = cycleKinds[i];
        const bool goesOn = activeKind_ == 1 ? moreField : activeKind_ == 2 ? moreLink : false;
        for (size_t i = 0; i < n; ++i) {
            if (activeKind_ == 0 || cycleKinds[i] != activeKind_) continue;
            if (goesOn && subIndex_ == uint16_t(intervalLast[i] + 1) &&
                intervalFirst[i] <= intervalLast[i]) {
                subIndex_ = intervalFirst[i];
                break;
            }
            if (!goesOn && subIndex_ == intervalFirst[i]) {
                subIndex_ = uint16_t(intervalLast[i] + 1);
                activeKind_ = 0;
                break;
            }
        }
    }
    buffer.init();
    ZTBinaryAtom atom(file_, 0);
    if (!findItem(atom, recordID_, mcitem::kChunk, subIndex_) || atom.position != subIndex_ ||
        !atom.readData())
        return false;
    const uint32_t length = std::min<uint32_t>(atom.length, uint32_t(buffer.capacity()));
    if (length < 2 || !soundChunk(atom.buffer.get(), length) ||
        readWord(atom.buffer.get()) == kEntryEnd)
        return false;
    std::memset(buffer.start(), 0, buffer.capacity());
    std::memcpy(buffer.start(), atom.buffer.get(), length);
    ++subIndex_;
    return true;
}

bool MCMacro::readNetBloc(CBufferMacro& buffer, bool plain, bool moreField, bool moreLink) {
    if (!file_) return false;
    ZTReadBracket bracket(file_);
    return readBloc(buffer, plain, moreField, moreLink);
}

std::vector<std::vector<uint8_t>> MCMacro::readChunks() {
    std::vector<std::vector<uint8_t>> chunks;
    if (!file_ || recordID_ == 0) return chunks;
    ZTReadBracket bracket(file_);
    for (uint32_t sub = 1; sub < 65000; ++sub) {
        ZTBinaryAtom atom(file_, 0);
        if (!findItem(atom, recordID_, mcitem::kChunk, sub) || atom.position != sub ||
            !atom.readData())
            break;
        chunks.emplace_back(atom.buffer.get(), atom.buffer.get() + atom.length);
    }
    return chunks;
}

bool MCMacro::load(uint32_t recordID, const std::string& name) {
    if (name.size() > kMacroNameMax) return false;
    ZTBinaryAtom props(file_, 0);
    if (!findItem(props, recordID, mcitem::kProperties) || !props.readData()) return false;
    recordID_ = recordID;
    name_ = name;
    std::memcpy(props_.data(), props.buffer.get(), std::min<size_t>(props.length, kPropertiesSize));
    if (word(12) != 1) setWord(12, 0);
    if (word(16) != 1) setWord(16, 0);
    const int ratio = getFieldRatio();
    if (ratio < 0 || ratio > 100) setFieldRatio(kDefaultRatio);

    auto binary = [&](uint32_t item, auto* list) {
        ZTBinaryAtom atom(file_, 0);
        if (findItem(atom, recordID, item) && atom.readData())
            unpackList(atom.buffer.get(), atom.length, list);
    };
    binary(mcitem::kFields, &fields);
    binary(mcitem::kLinks, &links);
    binary(mcitem::kIntervalFirst, &intervalFirst);
    binary(mcitem::kIntervalLast, &intervalLast);
    binary(mcitem::kCycleKinds, &cycleKinds);
    binary(mcitem::kWindows, &windows);
    linkSeen.assign(links.size(), 0);
    windowSeen.assign(windows.size(), 0);
    {
        ZTBinaryAtom atom(file_, 0);
        macros.clear();
        if (findItem(atom, recordID, mcitem::kMacros) && atom.readData())
            for (uint32_t at = 0; at + SMACRO::kSize <= atom.length; at += SMACRO::kSize)
                macros.push_back(SMACRO::fromBytes(atom.buffer.get() + at));
    }
    auto text = [&](uint32_t item, std::string* out) {
        ZTAtom atom(file_, 0);
        out->clear();
        if (findItem(atom, recordID, item) && atom.value.text) *out = atom.value.text;
    };
    text(mcitem::kAppTitle, &appTitle_);
    text(mcitem::kCondition, &condition_);
    text(mcitem::kBitmap, &bitmap_);
    text(mcitem::kProgram, &program_);
    text(mcitem::kParams, &params_);
    text(mcitem::kWorkDir, &workDir_);
    text(mcitem::kComment, &comment_);
    hotKeyText_ = getHotKeyCode().key.virtualKey ? stErec(getHotKeyCode()) : std::string();
    return true;
}

}  // namespace qv
