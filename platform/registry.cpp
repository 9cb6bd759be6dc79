/*
 * Keeps a tree of settings keys, named by backslash-joined paths and each holding named, typed
 * values, in a line-based text file, and offers a registry-style API over it. RegistryStore guards
 * the loaded tree with a mutex and reloads it whenever the file's stat identity changes. To write,
 * it takes an OFD lock on a ".lock" file, reloads, runs the caller's body on a copy and replaces
 * the file atomically. Registry adds a current key, a read-only flag and path resolution. Its
 * groups apply writes at once to a snapshot and replay them against the fresh store at commit.
 */
#include "platform/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/ofd_lock.h"
#include "platform/user_folders.h"

namespace qv {

// The store file, read in parseStore and written in serializeStore only. One record a line,
// each line ending in '\n', fields separated by one space:
//
//   quorvane-registry 1             first line: what the file is, format version 1
//   key "<path>"                    a key: its full path, names joined by '\', root ""
//   str "<name>" "<bytes>"          a string value of the key above
//   int "<name>" <decimal>          a 32-bit signed integer value
//   bin "<name>" "<hex>"            a binary value, two lowercase hex digits a byte
//   end                             last line: the file is complete
//
// Inside quotes, bytes 0x20-0x7E stand for themselves except '"' and '%'; every other byte is
// '%' and two hex digits, so any byte string survives and the file stays readable. Keys are
// written in path order, a parent before its children; a key line with no value lines is an
// empty key. A reader stops at the first line that is not one of these and keeps what came
// before it.

namespace {

constexpr std::string_view kHeader = "quorvane-registry 1";

// Flags the bytes below 0x20 and DEL. Quoted tokens may not hold these raw, and names may not hold
// them at all.
bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// Escapes each byte outside printable ASCII, and also '"' and '%', as '%' plus two uppercase hex
// digits. For example, the bytes a"b become "a%22b" and a newline becomes %0A, so a value never
// splits a line.
void appendQuoted(std::string& out, std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    out += '"';
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c <= 0x7E && c != '"' && c != '%') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += '"';
}

// Returns -1 for a non-hex character; every caller treats that as a malformed token. Both letter
// cases are accepted.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes a quoted token from the front of rest.
bool takeQuoted(std::string_view& rest, std::string* out) {
    // rest is advanced only on success, and then points just past the closing quote. On failure
    // rest is unchanged and out may hold a partial result.
    out->clear();
    if (rest.empty() || rest[0] != '"') return false;
    std::size_t at = 1;
    while (at < rest.size() && rest[at] != '"') {
        unsigned char c = static_cast<unsigned char>(rest[at]);
        if (c == '%') {
            // Makes sure both hex digits lie inside rest before reading them.
            if (at + 2 >= rest.size()) return false;
            int high = hexDigit(rest[at + 1]), low = hexDigit(rest[at + 2]);
            if (high < 0 || low < 0) return false;
            *out += static_cast<char>(high * 16 + low);
            at += 3;
        } else if (isControl(c)) {
            return false;
        } else {
            *out += static_cast<char>(c);
            ++at;
        }
    }
    // Reached when the closing quote is missing.
    if (at >= rest.size()) return false;
    rest.remove_prefix(at + 1);
    return true;
}

// Matches a plain prefix and skips no whitespace, so the format's single spaces must be exact.
bool takeWord(std::string_view& rest, std::string_view word) {
    if (rest.substr(0, word.size()) != word) return false;
    rest.remove_prefix(word.size());
    return true;
}

// Value names may be empty; key names may not. A key name also may not contain '\', which
// separates the names in a path.
bool validName(std::string_view name, bool forKey) {
    if (forKey && name.empty()) return false;
    if (name.size() > kMaxRegNameBytes) return false;
    for (unsigned char c : name) {
        if (isControl(c) || (forKey && c == '\\')) return false;
    }
    return true;
}

// The empty path is the root. A leading, trailing or doubled backslash yields an empty name and is
// rejected. When find returns npos, substr clamps the count to the rest of the path.
bool validKeyPath(std::string_view path) {
    if (path.size() > kMaxRegPathBytes) return false;
    if (path.empty()) return true;
    std::size_t start = 0;
    for (;;) {
        std::size_t stop = path.find('\\', start);
        if (!validName(path.substr(start, stop - start), true)) return false;
        if (stop == std::string_view::npos) return true;
        start = stop + 1;
    }
}

// Adds the key and every missing parent.
RegistryStore::Values& makeKey(RegistryStore::Tree& tree, std::string_view path) {
    // For "A\B\C" this emplaces "A", then "A\B", then the full path. try_emplace leaves any
    // existing key and its values untouched.
    for (std::size_t at = path.find('\\'); at != std::string_view::npos;
         at = path.find('\\', at + 1)) {
        tree.try_emplace(std::string(path.substr(0, at)));
    }
    return tree.try_emplace(std::string(path)).first->second;
}

bool decodeHex(std::string_view hex, std::string* out) {
    out->clear();
    // Each byte takes exactly two digits, so an odd length cannot be valid.
    if (hex.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = hexDigit(hex[i]), low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        *out += static_cast<char>(high * 16 + low);
    }
    return true;
}

// tree holds everything read before the first bad line; complete becomes true only on reaching the
// end line.
struct Parsed {
    RegistryStore::Tree tree;
    bool complete = false;
    std::size_t badLine = 0;  // 1-based; 0 when every line was read
    std::string problem;
};

// One value line ("str", "int" or "bin") into values; false when it is not valid.
bool parseValueLine(std::string_view line, RegistryStore::Values& values) {
    // kind includes the trailing space, so "str x" matches but "string" does not. On a line
    // shorter than four bytes, kind matches nothing and the line is rejected.
    std::string_view kind = line.substr(0, 4);
    std::string_view rest = line.substr(kind.size());
    std::string name, text;
    // Exactly one space must follow the name.
    if (!takeQuoted(rest, &name) || !validName(name, false) || !takeWord(rest, " ")) return false;
    RegValue value;
    if (kind == "str ") {
        // Any text after the closing quote makes the line invalid.
        if (!takeQuoted(rest, &text) || !rest.empty() || text.size() > kMaxRegValueBytes)
            return false;
        value.bytes = std::move(text);
    } else if (kind == "int ") {
        value.type = RegType::integer;
        if (rest.empty() || rest[0] == '+') return false;
        // from_chars rejects a number outside value.number's range (result_out_of_range). The end
        // check rejects trailing text, as in "12x".
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value.number);
        if (error != std::errc() || end != rest.data() + rest.size()) return false;
    } else if (kind == "bin ") {
        value.type = RegType::binary;
        if (!takeQuoted(rest, &text) || !rest.empty() || !decodeHex(text, &value.bytes) ||
            value.bytes.size() > kMaxRegValueBytes)
            return false;
    } else {
        return false;
    }
    // When a key repeats a value name, the later line replaces the earlier one.
    values[std::move(name)] = std::move(value);
    return true;
}

// Even on failure, returns the tree as far as it got, with the root key always present.
Parsed parseStore(std::string_view text) {
    Parsed parsed;
    parsed.tree.try_emplace("");
    RegistryStore::Values* current = nullptr;
    std::size_t lineNumber = 0;
    // Records the 1-based number of the failing line and hands back a copy of everything parsed so
    // far.
    auto stop = [&](std::string problem) {
        parsed.badLine = lineNumber;
        parsed.problem = std::move(problem);
        return parsed;
    };
    while (!text.empty()) {
        ++lineNumber;
        std::size_t newline = text.find('\n');
        // A last line without '\n' counts as damage, so a file cut off partway through is noticed.
        if (newline == std::string_view::npos) return stop("the last line is cut short");
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline + 1);
        if (lineNumber == 1) {
            if (line != kHeader) return stop("not a settings file of this program");
            continue;
        }
        // Lines after "end" are damage, but everything before them is kept.
        if (parsed.complete) return stop("text after the end line");
        if (line == "end") {
            parsed.complete = true;
            continue;
        }
        if (line.substr(0, 4) == "key ") {
            std::string_view rest = line.substr(4);
            std::string path;
            if (!takeQuoted(rest, &path) || !rest.empty() || !validKeyPath(path))
                return stop("a key line is not valid");
            current = &makeKey(parsed.tree, path);
            continue;
        }
        // A value line before any key line has no key to go into, so it is invalid.
        if (!current || !parseValueLine(line, *current)) return stop("a value line is not valid");
    }
    if (lineNumber == 0) {
        lineNumber = 1;
        return stop("the file is empty");
    }
    if (!parsed.complete) {
        ++lineNumber;
        // Points one past the last line read. A header and two key lines with no end line give
        // badLine 4.
        return stop("the file ends before its end line");
    }
    return parsed;
}

// Writes the keys in the tree's iteration order, each key line followed by its values.
std::string serializeStore(const RegistryStore::Tree& tree) {
    // bin payloads use lowercase hex and quoted text uses uppercase; hexDigit reads either case.
    static const char hex[] = "0123456789abcdef";
    std::string out(kHeader);
    out += '\n';
    for (const auto& [path, values] : tree) {
        // An empty root is left out, because parseStore adds the root anyway.
        if (path.empty() && values.empty()) continue;
        out += "key ";
        appendQuoted(out, path);
        out += '\n';
        for (const auto& [name, value] : values) {
            switch (value.type) {
                case RegType::string:
                    out += "str ";
                    appendQuoted(out, name);
                    out += ' ';
                    appendQuoted(out, value.bytes);
                    break;
                case RegType::integer:
                    out += "int ";
                    appendQuoted(out, name);
                    out += ' ';
                    // to_string gives plain decimal with a leading '-' for negative numbers, which
                    // parseValueLine reads back.
                    out += std::to_string(value.number);
                    break;
                case RegType::binary: {
                    out += "bin ";
                    appendQuoted(out, name);
                    out += " \"";
                    for (unsigned char c : value.bytes) {
                        out += hex[c >> 4];
                        out += hex[c & 15];
                    }
                    out += '"';
                    break;
                }
            }
            out += '\n';
        }
    }
    out += "end\n";
    return out;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Device and inode notice a file replaced by rename. Size and both times notice changes made in
// place.
RegistryStore::FileIdentity identityOf(const struct stat& st) {
    RegistryStore::FileIdentity identity;
    identity.exists = true;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    identity.modified = st.st_mtim;
    identity.changed = st.st_ctim;
    return identity;
}

}  // namespace

const char* describe(RegResult result) {
    switch (result) {
        case RegResult::ok:
            return "ok";
        case RegResult::notFound:
            return "no such value";
        case RegResult::noKey:
            return "no such key";
        case RegResult::wrongType:
            return "the value has another type";
        case RegResult::badName:
            return "not a valid name";
        case RegResult::tooLong:
            return "name or value too long";
        case RegResult::readOnly:
            return "the key is open for reading only";
        case RegResult::failed:
            return "the settings file could not be written";
        case RegResult::badState:
            return "a group of settings begun twice or not begun";
    }
    return "unknown";
}

bool RegistryStore::FileIdentity::operator==(const FileIdentity& other) const {
    if (exists != other.exists) return false;
    // Two missing files compare equal whatever their other fields hold.
    if (!exists) return true;
    return device == other.device && inode == other.inode && size == other.size &&
           sameTime(modified, other.modified) && sameTime(changed, other.changed);
}

// An empty path makes a memory-only store: refreshLocked returns at once and write never touches a
// file.
RegistryStore::RegistryStore(std::string filePath) : path_(std::move(filePath)) {
    tree_.try_emplace("");
}

RegistryStore::~RegistryStore() {
    // Closing lockFd_ drops any OFD lock still held through it.
    if (loadedFd_ >= 0) ::close(loadedFd_);
    if (lockFd_ >= 0) ::close(lockFd_);
}

std::string RegistryStore::defaultPath() {
    return configFolder() + "registry";
}

RegistryStore::Status RegistryStore::status() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Refreshing first makes the status describe the file as it is on disk now.
    refreshLocked();
    return status_;
}

std::string RegistryStore::lastError() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

RegResult RegistryStore::fail(std::string text) {
    lastError_ = std::move(text);
    logWarning(lastError_);
    return RegResult::failed;
}

// The caller must hold mutex_. A missing file keeps the default identity (exists false), so
// deleting the file empties the store at the next look.
void RegistryStore::refreshLocked() {
    if (path_.empty()) return;
    struct stat st {};
    FileIdentity now;
    if (::stat(path_.c_str(), &st) == 0) {
        now = identityOf(st);
    } else if (errno != ENOENT) {
        // Any stat error other than ENOENT keeps the current tree rather than treat the file as
        // gone.
        return;  // cannot look now: keep what we have
    }
    // Rereads only when the identity changed.
    if (now == identity_) return;
    loadLocked(now);
}

// Everything is reset first, so any failure below leaves an empty store.
void RegistryStore::loadLocked(const FileIdentity& now) {
    if (loadedFd_ >= 0) ::close(loadedFd_);
    loadedFd_ = -1;
    identity_ = FileIdentity{};
    tree_.clear();
    tree_.try_emplace("");
    status_ = Status{};

    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return;  // no file yet: an empty store
        // Stores the identity seen by stat, so the next refresh finds no change and neither
        // retries nor logs again until the file changes.
        identity_ = now;              // reported once, not at every read
        status_ = {true, systemError("cannot read the settings file " + path_)};
        logWarning(status_.message);
        return;
    }
    struct stat st {};
    // Taking the identity from the opened descriptor means it matches the bytes read, even if the
    // file was replaced between stat and open.
    identity_ = ::fstat(fd, &st) == 0 ? identityOf(st) : now;
    // While the descriptor stays open, the kernel cannot free the file's inode and hand it to
    // another file, so a device and inode match still means this file.
    loadedFd_ = fd;
    std::string text;
    ReadFileResult read = readAllBounded(fd, kMaxRegFileBytes, &text);
    if (read == ReadFileResult::failed) {
        status_ = {true, systemError("cannot read the settings file " + path_)};
        logWarning(status_.message);
        return;
    }
    Parsed parsed = parseStore(text);
    // A damaged file still gives the keys and values that came before its bad line.
    tree_ = std::move(parsed.tree);
    // The size message takes precedence over any parse error in the text that was read.
    if (read == ReadFileResult::tooLarge) {
        status_ = {true, "the settings file " + path_ + " is larger than the program reads"};
    } else if (parsed.badLine != 0) {
        status_ = {true, "the settings file " + path_ + " is damaged at line " +
                             std::to_string(parsed.badLine) + " (" + parsed.problem + "); " +
                             (parsed.badLine == 1 ? "nothing in it is used"
                                                  : "what comes before is used")};
    }
    if (status_.damaged) {
        logWarning(status_.message + "; the file is kept beside it when settings are next saved");
    }
}

// body runs with mutex_ held, so it must not call read or write on this store, which would lock
// mutex_ a second time.
RegResult RegistryStore::read(const std::function<RegResult(const Tree&)>& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    refreshLocked();
    return body(tree_);
}

// Tries path.damaged, then path.damaged.1 and so on up to .99, moving to the next name only on
// EEXIST. ENOENT counts as success because there is then nothing to keep.
bool RegistryStore::keepDamagedFileLocked(std::string* error) {
    // A hard link keeps the damaged bytes under another name without copying them; the
    // rename that follows then replaces only the original name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path_ + ".damaged";
        if (attempt > 0) name += "." + std::to_string(attempt);
        if (::link(path_.c_str(), name.c_str()) == 0) {
            logWarning("the damaged settings file is kept as " + name);
            return true;
        }
        if (errno == ENOENT) return true;  // gone meanwhile: nothing to keep
        if (errno != EEXIST) break;
    }
    *error = systemError("cannot keep the damaged settings file " + path_ + " beside it");
    return false;
}

void RegistryStore::removeStaleTemporariesLocked() {
    // Temporaries are only ever made under the lock we hold, so any left now belong to a
    // writer that died before its rename.
    cleanedTemporaries_ = true;
    std::string folder = folderOf(path_);
    std::string base = path_.substr(folder.size()) + kTemporarySuffix;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        // Matches only names made of base followed by exactly six more characters.
        if (name.size() == base.size() + 6 && name.substr(0, base.size()) == base) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

RegResult RegistryStore::write(const std::function<RegResult(Tree&)>& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty()) {
        // Memory-only: body runs on a copy, and the copy replaces tree_ only when body returns ok.
        Tree changed = tree_;
        RegResult result = body(changed);
        if (result == RegResult::ok) tree_ = std::move(changed);
        return result;
    }
    std::string error;
    // The lock lives on a separate file because the settings file is replaced by rename, and a
    // lock on it would stay with the replaced inode. The descriptor is opened once and kept.
    if (lockFd_ < 0) {
        if (!makeFolders(folderOf(path_), 0700, &error)) return fail(error);
        std::string lockPath = path_ + ".lock";
        lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd_ < 0) return fail(systemError("cannot open " + lockPath));
    }
    // Byte 0 of the lock file is taken exclusively. OFD locks conflict between descriptions even
    // within one process, so this serializes writers across processes and across RegistryStore
    // objects; mutex_ covers the threads using this object.
    if (!ofdLockWait(lockFd_, 0, 1, true)) return fail(systemError("cannot lock " + path_));
    // Releases the lock on every return path, including a refusal from body and a failed replace.
    struct Unlock {
        int fd;
        ~Unlock() { ofdUnlock(fd, 0, 1); }
    } unlock{lockFd_};

    if (!cleanedTemporaries_) removeStaleTemporariesLocked();
    refreshLocked();  // take in what other processes wrote before changing it
    Tree changed = tree_;
    RegResult result = body(changed);
    if (result != RegResult::ok) return result;

    std::string text = serializeStore(changed);
    // The damaged file is kept aside only when the loaded file was damaged and still exists.
    bool keepDamaged = status_.damaged && identity_.exists;
    int newFd = -1;
    if (!replaceFileAtomically(
            path_, text, &error, [&] { return !keepDamaged || keepDamagedFileLocked(&error); },
            &newFd)) {
        return fail(error);
    }
    // A successful replace may still leave a message in error; it is logged as a warning.
    if (!error.empty()) logWarning(error);
    if (loadedFd_ >= 0) ::close(loadedFd_);
    loadedFd_ = newFd;
    struct stat st {};
    // Taking the identity from the new descriptor lets the next refresh recognize this write and
    // skip rereading it. If fstat fails, the default identity forces a reread.
    identity_ = ::fstat(newFd, &st) == 0 ? identityOf(st) : FileIdentity{};
    tree_ = std::move(changed);
    status_ = Status{};
    return RegResult::ok;
}

// ---------------------------------------------------------------------------------------------

// A group's picture of the store and its writes, kept to be made again at the commit.
struct Registry::Group {
    // view is what reads inside the group see, including the group's own changes. writes holds the
    // bodies to replay at commit.
    RegistryStore::Tree view;
    std::vector<Body> writes;
    RegResult refused = RegResult::ok;  // the first refusal inside the group
};

Registry::Registry(RegistryStore& store) : store_(store) {}

Registry::~Registry() = default;

RegResult Registry::beginGroup() {
    // Groups do not nest; a second begin is refused and the open group is left as it is.
    if (group_) return RegResult::badState;
    auto group = std::make_unique<Group>();
    // The snapshot goes through store_.read, so it reflects the file as of now.
    store_.read([&](const RegistryStore::Tree& tree) {
        group->view = tree;
        return RegResult::ok;
    });
    group_ = std::move(group);
    return RegResult::ok;
}

RegResult Registry::commitGroup() {
    if (!group_) return RegResult::badState;
    // Moving group_ out first ends group mode whatever the outcome.
    std::unique_ptr<Group> group = std::move(group_);
    // One refusal inside the group drops all of its writes.
    if (group->refused != RegResult::ok) return group->refused;
    // A group with no writes takes no lock and rewrites no file.
    if (group->writes.empty()) return RegResult::ok;
    return store_.write([&](RegistryStore::Tree& tree) {
        // A refusal here leaves the copy half changed; the store then drops the copy.
        for (const Body& body : group->writes) {
            if (RegResult r = body(tree); r != RegResult::ok) return r;
        }
        return RegResult::ok;
    });
}

void Registry::abandonGroup() {
    group_.reset();
}

RegResult Registry::read(const std::function<RegResult(const RegistryStore::Tree&)>& body) {
    // Inside a group, reads come from the snapshot, so changes other processes make meanwhile are
    // not seen.
    if (group_) return body(group_->view);
    return store_.read(body);
}

// Outside a group, the body goes straight to the store. Inside one, it is applied to view at once.
// Only a successful body is recorded, wrapped so that at replay a missing result counts as ok. A
// result equal to missing is neither recorded nor a refusal: deleting a value that view lacks
// returns notFound and leaves the group committable.
RegResult Registry::write(Body body, RegResult missing) {
    if (!group_) return store_.write(body);
    RegResult result = body(group_->view);
    if (result == RegResult::ok) {
        group_->writes.push_back([body = std::move(body), missing](RegistryStore::Tree& tree) {
            RegResult r = body(tree);
            return r == missing ? RegResult::ok : r;  // deleted meanwhile: nothing to do
        });
    } else if (result != missing) {
        refuse(result);
    }
    return result;
}

RegResult Registry::refuse(RegResult result) {
    // Only the first refusal is kept. Outside a group the result simply passes through.
    if (group_ && group_->refused == RegResult::ok) group_->refused = result;
    return result;
}

// A leading '\' starts from the root; otherwise the path is relative to current_. One trailing '\'
// is dropped. With current_ "A", "B\C" gives "A\B\C", and "\" gives the root "".
RegResult Registry::resolve(std::string_view path, std::string* full) const {
    bool absolute = !path.empty() && path.front() == '\\';
    if (absolute) path.remove_prefix(1);
    if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    *full = absolute ? std::string() : current_;
    if (path.empty()) return RegResult::ok;
    std::size_t start = 0;
    for (;;) {
        std::size_t stop = path.find('\\', start);
        std::string_view name = path.substr(start, stop - start);
        // The length is checked before validName, so an overlong name reports tooLong rather than
        // badName.
        if (name.size() > kMaxRegNameBytes) return RegResult::tooLong;
        if (!validName(name, true)) return RegResult::badName;
        if (!full->empty()) *full += '\\';
        full->append(name);
        if (full->size() > kMaxRegPathBytes) return RegResult::tooLong;
        if (stop == std::string_view::npos) return RegResult::ok;
        start = stop + 1;
    }
}

RegResult Registry::openKey(std::string_view path, bool create) {
    std::string full;
    // A bad path spoils a group only when the key was to be created, that is, on a write attempt.
    if (RegResult r = resolve(path, &full); r != RegResult::ok) return create ? refuse(r) : r;
    RegResult result = read([&](const RegistryStore::Tree& tree) {
        return tree.count(full) ? RegResult::ok : RegResult::noKey;
    });
    if (result == RegResult::noKey && create) {
        // Creation goes through write, so inside a group the key appears in view at once and is
        // created again at commit.
        result = write([full](RegistryStore::Tree& tree) {
            makeKey(tree, full);
            return RegResult::ok;
        });
    }
    if (result == RegResult::ok) {
        current_ = std::move(full);
        // Opening a key for writing clears any earlier read-only flag.
        readOnly_ = false;
    }
    return result;
}

RegResult Registry::openKeyReadOnly(std::string_view path) {
    std::string full;
    if (RegResult r = resolve(path, &full); r != RegResult::ok) return r;
    RegResult result = read([&](const RegistryStore::Tree& tree) {
        return tree.count(full) ? RegResult::ok : RegResult::noKey;
    });
    if (result == RegResult::ok) {
        current_ = std::move(full);
        readOnly_ = true;
    }
    return result;
}

void Registry::closeKey() {
    current_.clear();
    readOnly_ = false;
}

std::string Registry::currentKey() const {
    // The root is returned as "\".
    return "\\" + current_;
}

bool Registry::keyExists(std::string_view path) {
    std::string full;
    // An unresolvable path simply counts as absent.
    if (resolve(path, &full) != RegResult::ok) return false;
    return read([&](const RegistryStore::Tree& tree) {
               return tree.count(full) ? RegResult::ok : RegResult::noKey;
           }) == RegResult::ok;
}

RegResult Registry::deleteKey(std::string_view path) {
    std::string full;
    if (RegResult r = resolve(path, &full); r != RegResult::ok) return refuse(r);
    // The root cannot be deleted; the store and the parser always keep "".
    if (full.empty()) return refuse(RegResult::badName);  // the root stays
    // readOnly_ blocks deletion on any path, not only under the current key.
    if (readOnly_) return refuse(RegResult::readOnly);
    return write(
        [full](RegistryStore::Tree& tree) {
            auto key = tree.find(full);
            if (key == tree.end()) return RegResult::noKey;
            tree.erase(key);
            // The keys below share the prefix "full\" and so stand together, though not
            // necessarily right after the key itself ("A\B2" sorts between "A\B" and "A\B\C").
            std::string below = full + '\\';
            auto first = tree.lower_bound(below);
            auto last = first;
            while (last != tree.end() && last->first.compare(0, below.size(), below) == 0) ++last;
            tree.erase(first, last);
            return RegResult::ok;
        },
        RegResult::noKey);
}

RegResult Registry::getKeyNames(std::vector<std::string>* names) {
    names->clear();
    return read([&](const RegistryStore::Tree& tree) {
        // Lists direct children only. With current_ "A" and keys "A\B", "A\B\C" and "A\D", the
        // names are B and D. At the root, below is "", so every key is scanned and the root itself
        // (empty rest) is skipped.
        if (!tree.count(current_)) return RegResult::noKey;
        std::string below = current_.empty() ? std::string() : current_ + '\\';
        for (auto it = tree.lower_bound(below); it != tree.end(); ++it) {
            if (it->first.compare(0, below.size(), below) != 0) break;
            std::string_view rest = std::string_view(it->first).substr(below.size());
            if (!rest.empty() && rest.find('\\') == std::string_view::npos)
                names->emplace_back(rest);
        }
        return RegResult::ok;
    });
}

bool Registry::valueExists(std::string_view name) {
    return read([&](const RegistryStore::Tree& tree) {
               auto key = tree.find(current_);
               if (key == tree.end()) return RegResult::noKey;
               return key->second.count(name) ? RegResult::ok : RegResult::notFound;
           }) == RegResult::ok;
}

RegResult Registry::deleteValue(std::string_view name) {
    if (readOnly_) return refuse(RegResult::readOnly);
    return write(
        [key = current_, name = std::string(name)](RegistryStore::Tree& tree) {
            auto found = tree.find(key);
            if (found == tree.end()) return RegResult::noKey;
            auto value = found->second.find(name);
            if (value == found->second.end()) return RegResult::notFound;
            found->second.erase(value);
            return RegResult::ok;
        },
        RegResult::notFound);
}

RegResult Registry::getValueNames(std::vector<std::string>* names) {
    names->clear();
    return read([&](const RegistryStore::Tree& tree) {
        auto key = tree.find(current_);
        if (key == tree.end()) return RegResult::noKey;
        for (const auto& entry : key->second) names->push_back(entry.first);
        return RegResult::ok;
    });
}

RegResult Registry::readValue(std::string_view name, RegType type, RegValue* out) {
    return read([&](const RegistryStore::Tree& tree) {
        auto key = tree.find(current_);
        if (key == tree.end()) return RegResult::noKey;
        auto value = key->second.find(name);
        if (value == key->second.end()) return RegResult::notFound;
        if (value->second.type != type) return RegResult::wrongType;
        *out = value->second;
        return RegResult::ok;
    });
}

RegResult Registry::writeValue(std::string_view name, RegValue value) {
    if (readOnly_) return refuse(RegResult::readOnly);
    // Lengths are checked before validName, so an overlong name reports tooLong.
    if (name.size() > kMaxRegNameBytes || value.bytes.size() > kMaxRegValueBytes)
        return refuse(RegResult::tooLong);
    if (!validName(name, false)) return refuse(RegResult::badName);
    return write([key = current_, name = std::string(name),
                  value = std::move(value)](RegistryStore::Tree& tree) {
        auto found = tree.find(key);
        if (found == tree.end()) return RegResult::noKey;
        // Replaces any existing value of that name, whatever its type.
        found->second[name] = value;
        return RegResult::ok;
    });
}

RegResult Registry::readString(std::string_view name, std::string* out) {
    RegValue value;
    RegResult result = readValue(name, RegType::string, &value);
    if (result == RegResult::ok) *out = std::move(value.bytes);
    return result;
}

RegResult Registry::writeString(std::string_view name, std::string_view value) {
    if (value.size() > kMaxRegValueBytes) return refuse(RegResult::tooLong);
    return writeValue(name, RegValue{RegType::string, std::string(value), 0});
}

RegResult Registry::readInteger(std::string_view name, int32_t* out) {
    RegValue value;
    RegResult result = readValue(name, RegType::integer, &value);
    if (result == RegResult::ok) *out = value.number;
    return result;
}

RegResult Registry::writeInteger(std::string_view name, int32_t value) {
    return writeValue(name, RegValue{RegType::integer, {}, value});
}

// Any nonzero integer reads as true.
RegResult Registry::readBool(std::string_view name, bool* out) {
    int32_t number = 0;
    RegResult result = readInteger(name, &number);
    if (result == RegResult::ok) *out = number != 0;
    return result;
}

RegResult Registry::writeBool(std::string_view name, bool value) {
    return writeInteger(name, value ? 1 : 0);
}

RegResult Registry::readBinary(std::string_view name, std::vector<unsigned char>* out) {
    RegValue value;
    RegResult result = readValue(name, RegType::binary, &value);
    if (result == RegResult::ok) out->assign(value.bytes.begin(), value.bytes.end());
    return result;
}

RegResult Registry::writeBinary(std::string_view name, std::span<const unsigned char> value) {
    if (value.size() > kMaxRegValueBytes) return refuse(RegResult::tooLong);
    return writeValue(name, RegValue{RegType::binary, std::string(value.begin(), value.end()), 0});
}

// A float is stored as an 8-byte binary value with its IEEE bits least-significant byte first;
// other sizes report wrongType. For example, 1.0 has bits 0x3FF0000000000000 and is stored as 00
// 00 00 00 00 00 F0 3F.
RegResult Registry::readFloat(std::string_view name, double* out) {
    RegValue value;
    RegResult result = readValue(name, RegType::binary, &value);
    if (result != RegResult::ok) return result;
    if (value.bytes.size() != 8) return RegResult::wrongType;
    uint64_t bits = 0;
    // Counting down from byte 7 shifts each earlier byte in later, so byte 0 ends up lowest.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<unsigned char>(value.bytes[i]);
    *out = std::bit_cast<double>(bits);
    return RegResult::ok;
}

RegResult Registry::writeFloat(std::string_view name, double value) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    std::string bytes(8, '\0');
    // Byte i takes bits 8i to 8i+7, the inverse of readFloat.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(bits >> (8 * i));
    return writeValue(name, RegValue{RegType::binary, std::move(bytes), 0});
}

RegResult beginValidGroup(Registry& reg, std::string_view key) {
    // If a group is already open, it is left untouched and badState is returned.
    if (RegResult r = reg.beginGroup(); r != RegResult::ok) return r;
    RegResult r = reg.openKey(key, true);
    if (r == RegResult::ok) r = reg.writeBool(kValidityValue, false);
    // Abandoning on failure keeps the caller from being left inside a half-begun group.
    if (r != RegResult::ok) reg.abandonGroup();
    return r;
}

RegResult commitValidGroup(Registry& reg) {
    if (!reg.inGroup()) return RegResult::badState;
    RegResult r = reg.writeBool(kValidityValue, true);
    // The commit runs even when writeBool failed, which ends the group; that failure is also the
    // group's first refusal, so the commit writes nothing.
    RegResult committed = reg.commitGroup();
    return r != RegResult::ok ? r : committed;
}

bool isValidGroup(Registry& reg) {
    bool valid = false;
    // A missing value, a wrong type or false all count as not valid.
    return reg.readBool(kValidityValue, &valid) == RegResult::ok && valid;
}

}  // namespace qv
