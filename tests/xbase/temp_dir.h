/*
 * Creates a uniquely named folder on construction and deletes it, contents included, on
 * destruction; the two free functions read or write a file's bytes whole in binary mode.
 */
#pragma once
// Test helper: a fresh folder under TMPDIR (or /tmp), removed with its files.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <iterator>
#include <string>
#include <vector>

class TempDir {
  public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base ? base : "/tmp") + "/qvtestXXXXXX";
        // mkdtemp fills in the XXXXXX inside pattern's own buffer, so pattern then holds the
        // created name; on failure path_ stays empty and the destructor skips removal.
        path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    // Whole: tests leave sub-folders (homes, backups, exports) that a flat sweep would keep.
    ~TempDir() {
        std::error_code ec;
        // With the error_code overload, a failed removal cannot throw out of the destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(path_.c_str())) {
            // Names arrive in directory order, unsorted; an unopenable folder gives an empty list.
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") out.push_back(n);
            }
            closedir(d);
        }
        return out;
    }

  private:
    std::string path_;
};

inline std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An unopenable file reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeWhole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
