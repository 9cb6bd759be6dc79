/*
 * Gives the export writers their shared pieces: column names made unique within a length limit, a
 * file written under a temporary name that replaces its destination only at commit, and runExport,
 * which drives a writer. runExport opens the writer and gathers the fields, either from the
 * structure alone or by a first pass over every record. It then hands over the structure and the
 * record list, passes each record to set, and always closes the writer, telling it whether all
 * went well.
 */
#include "exchange/ztclientexport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/atomic_file.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/util/ztstr.h"

namespace {

// The file mode a new file gets: 0666 without the process's umask, read without changing it.
mode_t newFileMode() {
    // The kernel reports the umask in octal after "Umask:"; with 022 the mode is 0666 & ~022 =
    // 0644, which is also the fallback when no such line is found.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(0666 & ~std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 0644;
}

// Syncs the folder itself so that a rename made in it survives a crash.
bool syncFolder(const std::string& path) {
    const int fd = ::open(qv::folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

void TZTClientExport::resetUnique(int maxLength) {
    used_.clear();
    maxLength_ = maxLength;
}

bool TZTClientExport::scanFieldName(const std::string& name) const {
    for (const std::string& u : used_)
        if (u == name) return true;
    return false;
}

void TZTClientExport::addNumber(std::string* name, int n) const {
    const std::string suffix = "_" + std::to_string(n);
    // The name is cut so that name and suffix together fit maxLength_: with a limit of 10,
    // "CUSTOMERNAME" and n 2 give "CUSTOMER_2". A limit shorter than the suffix cuts nothing.
    const int from = maxLength_ - int(suffix.size());
    if (from >= 0 && int(name->size()) > from) name->resize(std::size_t(from));
    *name += suffix;
}

int TZTClientExport::getUnique(std::string* name) {
    const std::string base = *name;
    // Returns 1 when the name is free as it stands, else the suffix number that freed it; the name
    // is not recorded as used here.
    int n = 1;
    while (scanFieldName(*name)) {
        ++n;
        *name = base;
        addNumber(name, n);
    }
    return n;
}

std::vector<std::string> TZTClientExport::hadMultiple(const std::string& name, int n, int count) {
    std::vector<std::string> names;
    // Each further value's column takes the next number after n: with n 1 and count 3, "PRICE"
    // gives "PRICE_2" and "PRICE_3", each made unique and recorded.
    for (int k = 1; k < count; ++k) {
        std::string copy = name;
        addNumber(&copy, n + k);
        getUnique(&copy);
        addUsed(copy);
        names.push_back(copy);
    }
    return names;
}

std::string TZTClientExport::foldedColumnName(const char* fieldName, int maxLength) {
    ZTStr name;
    name.assign(fieldName ? fieldName : "");
    name.trimRight();
    name.replaceAll(" ", "_");
    name.fold("_");
    std::string s(name.text, name.length);
    if (maxLength > 0 && int(s.size()) > maxLength) s.resize(std::size_t(maxLength));
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    // An empty result still names a column.
    return s.empty() ? std::string("FIELD") : s;
}

std::vector<std::string> TZTClientExport::fieldColumnNames(const char* fieldName, int count,
                                                           int maxLength) {
    std::string name = foldedColumnName(fieldName, maxLength);
    const int n = getUnique(&name);
    addUsed(name);
    std::vector<std::string> names{name};
    for (const std::string& more : hadMultiple(name, n, count)) names.push_back(more);
    return names;
}

bool ZTReplacingFile::create(const std::string& destination, std::string* error) {
    abandon();
    destination_ = destination;
    // The temporary file lies beside the destination, so the rename at commit stays within one
    // file system.
    std::string pattern = destination + qv::kTemporarySuffix + "XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        *error = qv::systemError(destination);
        return false;
    }
    temporary_ = pattern;
    return true;
}

void ZTReplacingFile::closeDescriptor() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ZTReplacingFile::commit(std::string* error) {
    if (temporary_.empty()) return false;
    const int fd = fd_ >= 0 ? fd_ : ::open(temporary_.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st;
    // mkostemp makes the file readable by its owner only, so it takes the destination's permission
    // bits when the destination exists, else those a new file would get.
    const mode_t mode =
        ::stat(destination_.c_str(), &st) == 0 ? (st.st_mode & 07777) : newFileMode();
    // The data reaches the disk before the rename, so the destination is replaced only by a whole
    // file; on any failure it stays as it was and the temporary file is removed.
    const bool synced = fd >= 0 && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    if (fd >= 0 && fd != fd_) ::close(fd);
    if (!synced || ::rename(temporary_.c_str(), destination_.c_str()) != 0) {
        *error = qv::systemError(destination_);
        abandon();
        return false;
    }
    closeDescriptor();
    temporary_.clear();
    (void)syncFolder(destination_);
    return true;
}

void ZTReplacingFile::abandon() {
    closeDescriptor();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

ZTExportResult runExport(TZTClientExport* writer, ZTFile* file, const std::vector<uint32_t>& ids,
                         uint32_t setID, int fieldsMode, ZTExchangeProgress* progress) {
    ZTExportResult result;
    ZTExportFields fields(file, setID, fieldsMode);
    // Without a first pass, the fields come from the structure alone and progress counts a single
    // pass.
    const bool onePass = !writer->needsStructure() && fieldsMode == ZTExportFields::kStructureOnly;
    const int passes = onePass ? 1 : 2;
    ZTPercent percent;
    // False when the job asked to stop.
    auto step = [&](std::size_t done) {
        const int p = ZTPercent::of(int64_t(done), int64_t(ids.size()));
        // Progress is told only when the whole percent changes; a false answer from it stops the
        // job.
        if (!progress || !percent.changed(p) || progress->progressed(p)) return true;
        result.stopped = true;
        return false;
    };
    bool ok = writer->open(file);
    if (ok && onePass) {
        fields.useStructure();
    } else if (ok) {
        if (progress) progress->passStarted(1, passes);
        for (std::size_t i = 0; ok && i < ids.size(); ++i) {
            fields.getRecordInfo(ids[i]);
            ok = step(i + 1);
        }
    }
    if (ok) ok = writer->setStructure(&fields.fieldIDs, &fields.infos);
    if (ok) writer->expectRecords(ids.data(), ids.size());
    if (ok) {
        if (progress) progress->passStarted(passes, passes);
        percent.reset();
        for (std::size_t i = 0; ok && i < ids.size(); ++i) {
            ok = writer->set(ids[i]);
            if (ok) ++result.records;
            ok = ok && step(i + 1);
        }
    }
    // Close is called even after a failure or a stop, with complete false, so that the writer can
    // discard what it made.
    const bool closed = writer->close(ok);
    result.completed = ok && closed;
    // A stop asked for by the user reports no error.
    if (!result.completed && !result.stopped) result.error = writer->getError();
    result.cutValues = writer->getCutValues();
    result.droppedFields = writer->getDroppedFields();
    result.lossyValues = writer->getLossyValues();
    return result;
}
