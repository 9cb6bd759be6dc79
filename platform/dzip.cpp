// Zip archives on libzip (see dzip.h).
#include "platform/dzip.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/atomic_file.h"

namespace qv {
namespace {

// Serves both as the read buffer for an entry and as the unit between progress calls.
constexpr size_t kChunk = 256 * 1024;

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Turns a libzip error code, as zip_open reports it, into its message.
std::string libzipReason(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Syncs a file or, with O_DIRECTORY, a folder. Returns false if it cannot be opened or synced.
bool syncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The creation mode of new files: 0666 less the process's umask, read without changing it.
mode_t newFileMode() {
    // The Umask line holds an octal value, and 022 is used when it is absent. Example: umask 027
    // gives 0640.
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) {
            mask = mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    return 0666 & ~mask;
}

// Shared with libzip's callbacks while zip_close writes. last is the last percent reported; stop
// turns true once the caller's progress function asks to stop.
struct ZipState {
    DzipBlock* block;
    int32_t last = -1;
    bool stop = false;
};

void onZipProgress(zip_t*, double done, void* context) {
    auto* state = static_cast<ZipState*>(context);
    // done runs from 0 to 1 and is rounded: 0.456 gives 46. The caller is called only when the
    // percent changes, and never again once it has asked to stop.
    const int32_t percent = int32_t(done * 100.0 + 0.5);
    if (state->stop || percent == state->last || state->block->progress == nullptr) return;
    state->last = percent;
    state->stop =
        state->block->progress(state->block->archive.c_str(), percent, state->block->progressUser);
}

// A nonzero result makes libzip cancel the write in progress.
int onZipCancel(zip_t*, void* context) {
    return static_cast<ZipState*>(context)->stop ? 1 : 0;
}

ZipResult failWith(std::string* reason, std::string text) {
    *reason = std::move(text);
    return ZipResult::failed;
}

struct ZipCloser {
    // zip_discard frees the handle without writing, so an archive dropped on an error path is left
    // as it was.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

ZipHandle openForReading(const std::string& path, std::string* reason) {
    int code = 0;
    // ZIP_CHECKCONS has libzip check the archive's consistency on opening.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (archive == nullptr) *reason = path + ": " + libzipReason(code);
    return ZipHandle(archive);
}

bool matches(const std::string& pattern, const std::string& name) {
    // "*.*" matches every name, even one with no dot; other patterns match case-insensitively.
    return pattern == "*.*" || fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

// True only for a plain file name: not empty, not "." or "..", and with no slash or backslash.
bool isFlat(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

// One entry to extract: its index, its name in the archive, the path it goes to, and its
// uncompressed size.
struct Planned {
    zip_uint64_t index;
    std::string stored, path;
    zip_uint64_t size;
};

// Reads one entry into a temporary beside its path and renames it into place.
class EntryWriter {
  public:
    EntryWriter(DunzipBlock& block, zip_uint64_t total) : block_(block), total_(total) {}
    ~EntryWriter() { reset(); }
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    ZipResult extract(zip_t* archive, const Planned& entry) {
        zip_file_t* in = zip_fopen_index(archive, entry.index, 0);
        if (in == nullptr)
            return failWith(&block_.reason, entry.stored + ": " + zip_strerror(archive));
        // The temporary sits beside the target, so the rename stays within one file system.
        temporary_ = entry.path + kTemporarySuffix + "XXXXXX";
        fd_ = mkstemp(temporary_.data());
        ZipResult result = ZipResult::ok;
        if (fd_ < 0) {
            temporary_.clear();
            result = failWith(&block_.reason, systemError(entry.path));
        } else {
            result = copy(in, entry);
        }
        zip_fclose(in);
        if (result != ZipResult::ok) return result;
        struct stat st {};
        // An existing target keeps its permission bits; a new file gets the mode the umask allows.
        const mode_t mode = stat(entry.path.c_str(), &st) == 0 ? st.st_mode & 07777 : newFileMode();
        if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0)
            return failWith(&block_.reason, systemError(entry.path));
        ::close(fd_);
        fd_ = -1;
        // On any failure the temporary stays named in temporary_ until reset removes it.
        if (::rename(temporary_.c_str(), entry.path.c_str()) != 0)
            return failWith(&block_.reason, systemError(entry.path));
        temporary_.clear();
        (void)syncPath(folderOf(entry.path), O_RDONLY | O_DIRECTORY);
        return ZipResult::ok;
    }

  private:
    ZipResult copy(zip_file_t* in, const Planned& entry) {
        std::unique_ptr<char[]> buffer(new char[kChunk]);
        zip_uint64_t length = 0;
        for (;;) {
            const zip_int64_t got = zip_fread(in, buffer.get(), kChunk);
            if (got < 0)
                return failWith(&block_.reason,
                                entry.stored + ": " + zip_error_strerror(zip_file_get_error(in)));
            if (got == 0) break;
            for (zip_int64_t at = 0; at < got;) {
                const ssize_t put = ::write(fd_, buffer.get() + at, size_t(got - at));
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) return failWith(&block_.reason, systemError(entry.path));
                at += put;
            }
            length += zip_uint64_t(got);
            done_ += zip_uint64_t(got);
            if (block_.progress != nullptr) {
                // The percent counts bytes over all planned entries, not just this one: with 1000
                // planned and 250 written it is 25. An empty plan reports 100.
                const int32_t percent = total_ == 0 ? 100 : int32_t(done_ * 100 / total_);
                if (block_.progress(entry.stored.c_str(), percent, block_.progressUser))
                    return ZipResult::stopped;
            }
        }
        // A size that differs from the one in the archive's directory is treated as an
        // inconsistent archive.
        if (length != entry.size)
            return failWith(&block_.reason, entry.stored + ": " + libzipReason(ZIP_ER_INCONS));
        return ZipResult::ok;
    }

  public:
    // Drops what is left of the last entry: its temporary after a failure or a stop.
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!temporary_.empty()) (void)unlink(temporary_.c_str());
        temporary_.clear();
    }

  private:
    DunzipBlock& block_;
    zip_uint64_t total_;
    zip_uint64_t done_ = 0;
    int fd_ = -1;
    std::string temporary_;
};

// Plans every entry before writing any, so a refused name or a failed stat stops the whole archive
// with nothing extracted.
ZipResult extractAll(DunzipBlock& block, zip_t* archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<Planned> plan;
    zip_uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 ||
            (st.valid & (ZIP_STAT_NAME | ZIP_STAT_SIZE)) != (ZIP_STAT_NAME | ZIP_STAT_SIZE))
            return failWith(&block.reason, block.archive + ": " + zip_strerror(archive));
        const std::string stored = st.name;
        // Skips folder entries, whose names end in '/', and names that do not match the pattern.
        if (stored.empty() || stored.back() == '/' || !matches(block.pattern, stored)) continue;
        std::string path = stored;
        // A rename callback may give a new path, absolute or relative, or an empty name to skip
        // the entry. Without one, a stored name holding a folder is refused.
        if (block.rename != nullptr) {
            UnzipRename record{stored};
            block.rename(&record, block.renameUser);
            if (record.name.empty()) continue;
            path = record.name;
        } else if (!isFlat(stored)) {
            return failWith(&block.reason, stored + ": a name with a folder in it");
        }
        // path is never empty here. A relative path is joined to the destination, or to ".":
        // "a.txt" into "out" becomes "out/a.txt".
        if (path.front() != '/') {
            std::string folder = block.destination.empty() ? "." : block.destination;
            if (folder.back() != '/') folder += '/';
            path = folder + path;
        }
        plan.push_back({zip_uint64_t(i), stored, path, st.size});
        total += st.size;
    }
    // Entries are written in archive order. The first failure or stop ends the run and leaves
    // earlier entries in place.
    EntryWriter writer(block, total);
    for (const Planned& entry : plan) {
        const ZipResult result = writer.extract(archive, entry);
        // Removes what a failed or stopped entry left behind before returning.
        writer.reset();
        if (result != ZipResult::ok) return result;
    }
    return ZipResult::ok;
}

}  // namespace

ZipResult dzip(DzipBlock& block) {
    block.reason.clear();
    // These checks come before the archive is opened, so a refused request leaves any old archive
    // untouched.
    if (block.function != kZipAdd) return failWith(&block.reason, "unknown zip function");
    if (block.level < 1 || block.level > 9) return failWith(&block.reason, "no such level");
    // An archive of no entries would be no file at all: libzip would delete the old one.
    if (block.items.empty()) return failWith(&block.reason, "nothing to add");
    // libzip opens the items only when it writes: a missing one is named here, before anything.
    for (const std::string& item : block.items) {
        const int fd = ::open(item.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return failWith(&block.reason, systemError(item));
        ::close(fd);
    }
    int code = 0;
    // ZIP_TRUNCATE starts from an empty archive, and nothing reaches the disk until zip_close.
    ZipHandle archive(zip_open(block.archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) return failWith(&block.reason, block.archive + ": " + libzipReason(code));
    ZipState state{&block};
    // Progress is reported in steps of one hundredth.
    zip_register_progress_callback_with_state(archive.get(), 0.01, onZipProgress, nullptr, &state);
    zip_register_cancel_callback_with_state(archive.get(), onZipCancel, nullptr, &state);
    for (const std::string& item : block.items) {
        // Entries are stored by base name, so items from different folders with the same name
        // clash; zip_file_add fails on a name already added.
        const std::string name = baseName(item);
        if (name.empty()) return failWith(&block.reason, item + ": no file name");
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_file_create(item.c_str(), 0, -1, &error);
        if (source == nullptr) {
            block.reason = item + ": " + zip_error_strerror(&error);
            zip_error_fini(&error);
            return ZipResult::failed;
        }
        const zip_int64_t index = zip_file_add(archive.get(), name.c_str(), source, 0);
        if (index < 0) {
            // The source belongs to the archive only after a successful add, so it is freed here.
            zip_source_free(source);
            return failWith(&block.reason, item + ": " + zip_strerror(archive.get()));
        }
        if (zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE,
                                     zip_uint32_t(block.level)) != 0)
            return failWith(&block.reason, item + ": " + zip_strerror(archive.get()));
    }
    // On failure the handle is still open, so ZipHandle discards it. A stop is told apart from
    // other errors by the flag or by libzip's cancel code.
    if (zip_close(archive.get()) != 0) {
        const bool stopped =
            state.stop || zip_error_code_zip(zip_get_error(archive.get())) == ZIP_ER_CANCELLED;
        block.reason = zip_strerror(archive.get());
        return stopped ? ZipResult::stopped : ZipResult::failed;
    }
    (void)archive.release();  // zip_close freed it
    // The archive and its folder are synced so the new archive survives a crash.
    if (!syncPath(block.archive, O_RDONLY) ||
        !syncPath(folderOf(block.archive), O_RDONLY | O_DIRECTORY))
        return failWith(&block.reason, systemError(block.archive));
    return ZipResult::ok;
}

ZipResult dunzip(DunzipBlock& block) {
    block.reason.clear();
    block.name.clear();
    if (block.function != kUnzipName && block.function != kUnzipExtract)
        return failWith(&block.reason, "unknown unzip function");
    ZipHandle archive = openForReading(block.archive, &block.reason);
    if (!archive) return ZipResult::failed;
    // Extraction needs the whole archive; the name function only looks up one entry's name by
    // index.
    if (block.function == kUnzipExtract) return extractAll(block, archive.get());
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // item is a zero-based index; an index out of range is reported as libzip's no-such-entry
    // error.
    if (block.item < 0 || block.item >= count)
        return failWith(&block.reason, block.archive + ": " + libzipReason(ZIP_ER_NOENT));
    const char* name = zip_get_name(archive.get(), zip_uint64_t(block.item), 0);
    if (name == nullptr) return failWith(&block.reason, zip_strerror(archive.get()));
    block.name = name;
    return ZipResult::ok;
}

}  // namespace qv
