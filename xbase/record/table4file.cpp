// The record layer of data files: the record count, header writes, and
// finding an open data file.
#include "xbase/record/table4file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "xbase/core/env4.h"
#include "xbase/core/error4.h"
#include "xbase/core/util4.h"
#include "xbase/file/file4.h"
#include "xbase/record/table4format.h"

namespace {

// The extension that table4filePath adds to a data file name that has none.
constexpr const char* kDefaultExtension = "dbf";

// A negative mode means the environment's setting. The result can still be negative; each caller
// then picks a default from the file itself.
int32_t modeSetting(int32_t mode, int32_t setting) {
    return mode < 0 ? setting : mode;
}

}  // namespace

int32_t table4filePath(env4* env, const char* name, std::string& path) {
    return u4pathWithExt(env, name, kDefaultExtension, false, path);
}

// Matching by device and inode lets two spellings of one path (relative, absolute, through a link)
// find the same shared table4file. An identity that was not found, such as a file that does not
// exist, matches nothing.
table4file* table4fileOf(env4* env, const u4identity& id) {
    if (!id.found) return nullptr;
    for (auto* tf = static_cast<table4file*>(list4first(&env->dataFiles)); tf != nullptr;
         tf = static_cast<table4file*>(list4next(&env->dataFiles, tf)))
        if (tf->file.device == id.device && tf->file.inode == id.inode) return tf;
    return nullptr;
}

table4file* table4fileFind(env4* env, const char* name) {
    std::string path;
    if (table4filePath(env, name, path) < 0) return nullptr;
    return table4fileOf(env, u4identify(path));
}

bool table4fileHoldsCount(const table4file* data) {
    return data->appendLockOwner != 0 || data->fileLockOwner != 0 || data->file.accessMode != 0;
}

// While no held count is valid (heldCount < 0) the count is read from the header on every call.
// Once one is valid, only an owner that holds the append or file lock, or any caller when the file
// is not open shared, gets the held count. Others get the header count last read, without a new
// read.
int32_t table4recordCountLow(table4file* data, int32_t owner) {
    if (data == nullptr) return error4raise(nullptr, e4parmNull, E4LOC(90770));
    env4* env = data->env;
    if (error4pending(env)) return e4codeBase;
    bool holds = table4fileHoldsCount(data);
    if (data->heldCount < 0) {
        // In a shared file the count is what other processes change: it is read
        // from the disk, never from a buffered block.
        bytes4slice piece = table4headerCountSlice();
        int32_t rc = 0;
        // A shared file with an open descriptor is read with file4readLow, so a short read has to
        // be turned into an e4read error here. Every other file goes through file4readAll.
        if (data->file.accessMode == 0 && data->file.fd >= 0) {
            const int32_t got = file4readLow(&data->file, piece.offset, piece.bytes, piece.size);
            rc = got < 0            ? got
                 : got < piece.size ? error4raiseText(env, e4read, E4LOC(90772), data->name)
                                    : 0;
        } else {
            rc = file4readAll(&data->file, piece.offset, piece.bytes, piece.size);
        }
        if (rc < 0) return rc;
        int32_t count = table4headerDecodeCount(piece);
        if (count < 0) return error4raiseText(env, e4data, E4LOC(90771), data->name);
        // A damaged header may count more records than 32-bit offsets reach: the count is bound
        // by them, so that a position past the last record is still a number.
        if (data->recordLen > 0)
            count = std::min(count, (INT32_MAX - int32_t(data->headerLen)) / data->recordLen);
        data->headerCount = count;
        // Only a process that holds the count keeps it. Otherwise heldCount stays invalid, and the
        // next call reads the disk again.
        if (holds) data->heldCount = count;
        return count;
    }
    bool ownerHolds = data->file.accessMode != 0 || data->appendLockOwner == owner ||
                      data->fileLockOwner == owner;
    return ownerHolds ? data->heldCount : data->headerCount;
}

int32_t table4writeHeader(table4file* data, int withDate, int withCount) {
    if (data == nullptr) return error4raise(nullptr, e4parmNull, E4LOC(90780));
    env4* env = data->env;
    if (error4pending(env)) return e4codeBase;
    // A withCount request without a valid held count writes no count and raises no error.
    bool count = withCount && data->heldCount >= 0;
    // A held count that is still valid while the locks that justify it are gone is refused with
    // e4info.
    if (count && !table4fileHoldsCount(data)) return error4raise(env, e4info, E4LOC(90781));
    table4header h{};
    h.version = data->version;
    std::memcpy(h.date, data->date, 3);
    h.count = count ? data->heldCount : data->headerCount;
    h.headerLen = data->headerLen;
    const bytes4slice piece = table4headerEncodeUpdate(h, withDate != 0, count);
    // With neither the date nor the count requested the slice is empty, so nothing is written, but
    // the changed flags below are still cleared.
    if (piece.size > 0) {
        const int32_t rc = file4write(&data->file, piece.offset, piece.bytes, piece.size);
        if (rc < 0) return rc;
    }
    if (count) data->headerCount = data->heldCount;
    data->headerChanged = data->dateChanged = data->countChanged = 0;
    return 0;
}

int32_t table4setReadAhead(table4* t, int mode) {
    if (t == nullptr || t->dataFile == nullptr)
        return error4raise(nullptr, e4parmNull, E4LOC(90790));
    if (error4pending(t->env)) return e4codeBase;
    file4* f = &t->dataFile->file;
    int32_t on = modeSetting(mode, t->env->readAhead);
    // When neither the caller nor the environment chooses, read-ahead is on for read-only files
    // and for files not open shared.
    if (on < 0) on = f->isReadOnly || f->accessMode != 0;
    return file4setReadAhead(f, on);
}

int32_t table4setWriteBehind(table4* t, int mode) {
    if (t == nullptr || t->dataFile == nullptr)
        return error4raise(nullptr, e4parmNull, E4LOC(90791));
    if (error4pending(t->env)) return e4codeBase;
    file4* f = &t->dataFile->file;
    int32_t on = modeSetting(mode, t->env->writeBehind);
    // With no explicit choice, write-behind is on only for a file whose access mode is 1.
    if (on < 0) on = f->accessMode == 1;
    return file4setWriteBehind(f, on);
}
