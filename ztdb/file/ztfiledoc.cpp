// Documents named by values, and renaming, deleting and replacing the files of a database
// (see ztfile.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/document_opener.h"
#include "platform/share_mode.h"
#include "ztdb/file/ztfile.h"
#include "ztdb/util/ztassert.h"

namespace {

constexpr int kMinDocument = 3;
constexpr int kMaxDocument = 260;
constexpr int kMaxExtension = 7;  // characters after the last '.'

// A name a program could be asked for: 3 to 260 characters and an extension of 1 to 7
// characters that does not start with a blank.
bool documentNameFits(const char* document) {
    const size_t n = document != nullptr ? std::strlen(document) : 0;
    if (n < size_t(kMinDocument) || n > size_t(kMaxDocument)) return false;
    const char* dot = std::strrchr(document, '.');
    if (dot == nullptr) return false;
    const size_t after = n - size_t(dot - document) - 1;
    return after >= 1 && after <= size_t(kMaxExtension) && dot[1] != ' ';
}

std::string joinFolder(const char* document, const char* folder) {
    if (document[0] == '/' || folder == nullptr || *folder == '\0') return document;
    std::string f = folder;
    if (f.back() != '/') f += '/';
    return f + document;
}

// Injected move failures (ztFailMove), and the end of the process at a step of a replace
// (ztExitAtReplaceStep).
std::atomic<int> failCountdown{0};
std::atomic<int> failError{0};
std::atomic<int> exitCountdown{0};
std::atomic<int> exitCode{0};

void replaceStep() {
    if (exitCountdown.load() > 0 && exitCountdown.fetch_sub(1) == 1) _exit(exitCode.load());
}

// Moves a file without ever replacing one; 0 or an errno value.
int moveFile(const std::string& from, const std::string& to) {
    if (failCountdown.load() > 0 && failCountdown.fetch_sub(1) == 1) return failError.load();
    return qv::moveWithoutReplacing(from, to);
}

int32_t moveError(int error) {
    if (error == EACCES || error == EPERM) return ZTFile::kErrorInUse;
    if (error == EEXIST || error == ENOTEMPTY) return ZTFile::kErrorTargetExists;
    return ZTFile::kErrorWriteFailed;
}

struct Move {
    std::string from, to;
};

// Makes the moves in order, or none: when one fails, those made go back. 0 or the errno value.
// afterEach runs once each move is made.
int moveAll(const std::vector<Move>& moves, const std::function<void()>& afterEach = {}) {
    for (size_t i = 0; i < moves.size(); ++i) {
        const int error = moveFile(moves[i].from, moves[i].to);
        if (error == 0 && afterEach) afterEach();
        if (error != 0) {
            while (i-- > 0)
                if (moveFile(moves[i].to, moves[i].from) != 0) break;  // nothing more can be done
            return error;
        }
    }
    return 0;
}

// The files of the database at base that are there, in the list's order, each in the letter
// case found.
struct Present {
    const ZTDatabaseFile* entry;
    std::string path;
};

std::vector<Present> presentFiles(const std::string& base) {
    std::vector<Present> out;
    for (const ZTDatabaseFile& f : kDatabaseFiles) {
        std::string path = ZTFile::findTablePath(base, f.extension);
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) out.push_back({&f, std::move(path)});
    }
    return out;
}

// The first table of the list that is there (the row table unless it is gone), or null.
const Present* firstTable(const std::vector<Present>& files) {
    for (const Present& p : files)
        if (p.entry->role == ZTFileRole::rowTable || p.entry->role == ZTFileRole::dictionary)
            return &p;
    return nullptr;
}

// A name beside the file that nobody has, for the file while the others move.
std::string asideName(const std::string& path) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (;;) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        std::string name = path + qv::kTemporarySuffix + suffix;
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0) return name;
    }
}

// The folder holding path: the moves are made; a folder that cannot sync is no reason to undo them.
void syncFolder(const std::string& path) {
    (void)file4syncFolderOf(path.c_str());
}

// Keeps every other opener (of this process too) off a database while its files move: the share
// markers of an exclusive open, taken on its first table.
class ExclusiveHold {
  public:
    ExclusiveHold() = default;
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;
    ~ExclusiveHold() {
        if (fd_ < 0) return;
        qv::shareRelease(fd_);
        ::close(fd_);
    }
    // 0 held, kErrorInUse when somebody has the database open, or moveError's code.
    int32_t take(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return moveError(errno);
        switch (qv::shareAcquire(fd_, false, qv::ShareMode::exclusive)) {
            case qv::ShareResult::ok:
                return 0;
            case qv::ShareResult::conflict:
                return ZTFile::kErrorInUse;
            default:
                return ZTFile::kErrorWriteFailed;
        }
    }

  private:
    int fd_ = -1;
};

// A replace's intent: beside the target, written durably before its first move and removed
// after its last step, it lists the moves in order, the set-aside old files first. Whoever finds
// it with nobody holding its lock (the replacer was killed) settles the swap: every move made,
// the asides are deleted; else the moves made go back. The target is then wholly the old
// database or wholly the new one. Bytes: "QVSWAP1\n", the count of old files and '\n', then
// each move's two paths, each ended by a NUL.
constexpr char kIntentMagic[] = "QVSWAP1\n";

std::string intentPath(const std::string& target) {
    return target + ".ZTSWAP";
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string encodeIntent(const std::vector<Move>& moves, size_t olds) {
    std::string out = kIntentMagic + std::to_string(olds) + "\n";
    for (const Move& m : moves) {
        out += m.from;
        out += '\0';
        out += m.to;
        out += '\0';
    }
    return out;
}

bool decodeIntent(const std::string& bytes, std::vector<Move>* moves, size_t* olds) {
    const size_t magic = sizeof kIntentMagic - 1;
    if (bytes.compare(0, magic, kIntentMagic) != 0) return false;
    const size_t line = bytes.find('\n', magic);
    if (line == std::string::npos || line == magic) return false;
    *olds = 0;
    for (size_t i = magic; i < line; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9' || *olds > 1000) return false;
        *olds = *olds * 10 + size_t(bytes[i] - '0');
    }
    std::vector<std::string> paths;
    for (size_t at = line + 1; at < bytes.size();) {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos || end == at) return false;
        paths.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    if (paths.empty() || paths.size() % 2 != 0 || *olds > paths.size() / 2) return false;
    moves->clear();
    for (size_t i = 0; i < paths.size(); i += 2) moves->push_back({paths[i], paths[i + 1]});
    return true;
}

// Writes the intent under a temporary name, synced, locked, then gives it its name and syncs
// the folder; the locked descriptor, or -1.
int writeIntent(const std::string& path, const std::string& bytes) {
    const std::string temporary = asideName(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    ok =
        ok && file4syncDescriptor(fd, false) == 0 && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        (void)unlink(temporary.c_str());
        ::close(fd);
        return -1;
    }
    syncFolder(path);
    return fd;
}

// Finishes or undoes the swap an intent lists, and removes the intent when the target is whole.
void settleSwap(const std::string& intent, const std::vector<Move>& moves, size_t olds) {
    // The moves are made one after another: the last one made means all were.
    const Move& last = moves.back();
    if (exists(last.to) && !exists(last.from)) {
        for (size_t i = 0; i < olds; ++i) {
            (void)unlink(moves[i].to.c_str());  // litter once the swap is done
            replaceStep();
        }
    } else {
        for (size_t i = moves.size(); i-- > 0;)
            if (exists(moves[i].to) && !exists(moves[i].from))
                (void)qv::moveWithoutReplacing(moves[i].to, moves[i].from);
        for (const Move& m : moves)
            if (!exists(m.from)) return;  // kept, for the next open to try again
    }
    for (const Move& m : moves) syncFolder(m.from);
    (void)unlink(intent.c_str());
    syncFolder(intent);
}

// Settles a replace of target that was killed; nothing when there is none, or when its
// replacer still runs.
void recoverReplace(const std::string& target) {
    const std::string intent = intentPath(target);
    const int fd = ::open(intent.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::string bytes;
    struct stat held {
    }, named{};
    std::vector<Move> moves;
    size_t olds = 0;
    // The same file still under the name once locked: a replacer that ended removed it first.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
        lstat(intent.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev &&
        qv::readAllBounded(fd, 1 << 20, &bytes) == qv::ReadFileResult::ok &&
        decodeIntent(bytes, &moves, &olds))
        settleSwap(intent, moves, olds);
    ::close(fd);
}

// Moves the files aside, all or none, and only then deletes them (a name that cannot go stays
// aside: the database is gone all the same). The row table moves first: the database is gone
// at once. 0 or moveError's code.
int32_t removeFiles(const std::vector<Present>& files) {
    std::vector<Move> moves;
    for (const Present& p : files) moves.push_back({p.path, asideName(p.path)});
    if (const int error = moveAll(moves)) return moveError(error);
    for (const Move& m : moves) (void)unlink(m.to.c_str());
    if (!moves.empty()) syncFolder(moves.front().from);
    return 0;
}

// A name the base-name rule finds again: no folder separators, and no '.' but a leading one.
bool newNameFits(const char* name) {
    if (name == nullptr || *name == '\0' || std::strcmp(name, ".") == 0) return false;
    return std::strpbrk(name, "/\\") == nullptr && std::strchr(name + 1, '.') == nullptr;
}

}  // namespace

void ztExitAtReplaceStep(int nth, int code) {
    exitCode.store(code);
    exitCountdown.store(nth > 0 ? nth : 0);
}

void ztFailMove(int nth, int error) {
    failError.store(error);
    failCountdown.store(nth > 0 ? nth : 0);
}

bool ZTFile::hasProgramFor(const char* document, const char* folder, bool noCache) {
    if (!documentNameFits(document)) return false;
    if (!noCache) {
        const int cached = executables_.get(document);
        if (cached >= 0) return cached == 1;
    }
    const bool answer = qv::documentOpener().hasProgramFor(joinFolder(document, folder));
    executables_.put(document, answer ? 1 : 0);
    return answer;
}

bool ZTFile::shellExecute(const char* document, const char* parameters, const char* folder) {
    if (document == nullptr || *document == '\0') return false;
    return qv::documentOpener().openWith(joinFolder(document, folder),
                                         parameters != nullptr ? parameters : "",
                                         folder != nullptr ? folder : "");
}

bool ZTFile::rename(const char* newName) {
    if (!ZT_ASSERT(isValid())) return false;
    close();
    lastError_ = -4;
    if (!newNameFits(newName)) return false;
    ZTStr folder;
    getFolder(&folder);
    const std::string target = std::string(folder.text) + (folder.equals("/") ? "" : "/") + newName;
    if (target == path_) {
        lastError_ = 0;
        return true;
    }
    // Every file of the database that is there moves, or none: every target is checked first,
    // and what moved goes back when a later move fails.
    const std::vector<Present> files = presentFiles(path_);
    if (files.empty() || files.front().entry->role != ZTFileRole::rowTable) return false;
    std::vector<Move> moves;
    for (const Present& p : files) {
        struct stat st {};
        if (lstat(findTablePath(target, p.entry->extension).c_str(), &st) == 0) {
            lastError_ = kErrorTargetExists;
            return false;
        }
        moves.push_back({p.path, target + p.path.substr(path_.size())});
    }
    const int fd = ::open(moves[0].from.c_str(), O_RDONLY | O_CLOEXEC);
    const bool busy = fd >= 0 && qv::shareInUseByOther(fd);
    if (fd >= 0) ::close(fd);
    if (busy) {
        lastError_ = kErrorInUse;
        return false;
    }
    if (const int error = moveAll(moves)) {
        lastError_ = moveError(error);
        return false;
    }
    takePath(target);
    lastError_ = 0;
    return true;
}

int32_t ZTFile::remove(const char* name) {
    const std::vector<Present> files = presentFiles(canonicalBase(name));
    const Present* table = firstTable(files);
    if (table == nullptr) return kErrorNoDatabase;
    ExclusiveHold hold;
    if (const int32_t rc = hold.take(table->path)) return rc;
    return removeFiles(files);
}

int32_t ZTFile::replace(const char* from, const char* to) {
    const std::string source = canonicalBase(from), target = canonicalBase(to);
    if (source.empty() || target.empty()) return kErrorNoDatabase;
    if (source == target) return kErrorWriteFailed;
    // An exclusive open brings the source's journal into its tables and empties it (and undoes
    // a killed pack), so that its files are whole as they move; it keeps other openers off
    // the source until they have.
    ZTFile incoming(source.c_str());
    const uint32_t word = incoming.openFiles(kOpenTables | kOpenExclusive, false);
    if (!(word & kOpenTables)) return (word & kOpenInUse) ? kErrorInUse : kErrorNoDatabase;
    const std::vector<Present> news = presentFiles(source);
    int tables = 0;
    for (const Present& p : news) tables += p.entry->required;
    if (tables != kDatabaseTableCount) return kErrorNoDatabase;
    // An earlier replace of the target that was killed is settled first. The database replaced
    // need not open (a damaged one is what gets replaced), but nobody may have it open.
    recoverReplace(target);
    const std::vector<Present> olds = presentFiles(target);
    ExclusiveHold hold;
    if (const Present* table = firstTable(olds))
        if (const int32_t rc = hold.take(table->path)) return rc;
    // The old files go aside, row table first: the old database is gone at once. The new ones
    // come in with the row table last: the new database appears whole. A failure puts every
    // file back where it was; a kill leaves the intent, which the next open settles.
    std::vector<Move> moves;
    for (const Present& p : olds) moves.push_back({p.path, asideName(p.path)});
    for (auto p = news.rbegin(); p != news.rend(); ++p)
        moves.push_back({p->path, target + p->path.substr(source.size())});
    const std::string intent = intentPath(target);
    const int intentFd = writeIntent(intent, encodeIntent(moves, olds.size()));
    if (intentFd < 0) return kErrorWriteFailed;
    replaceStep();
    if (const int error = moveAll(moves, replaceStep)) {
        settleSwap(intent, moves, olds.size());  // undoes what moveAll could not
        ::close(intentFd);
        return moveError(error);
    }
    syncFolder(target);
    if (qv::folderOf(source) != qv::folderOf(target)) syncFolder(source);
    incoming.close();
    // The replaced files are aside already: one that will not go is litter, not the database.
    settleSwap(intent, moves, olds.size());
    ::close(intentFd);
    return 0;
}

void ZTFile::settleReplace(const std::string& base) {
    recoverReplace(base);
}
