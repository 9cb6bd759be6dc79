#pragma once
// Test helper: what this process holds open of a database's files, read from /proc/self/fd.
#include <filesystem>
#include <string>
#include <system_error>

// The open descriptors on the files of the database at base (its path without extension).
inline int handlesOn(const std::string& base) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(base + ".", 0) == 0) ++count;
    }
    return count;
}
