#pragma once
// Test helpers for zip archives: archives written entry by entry through libzip itself (any
// name, stored or deflated), and the Info-ZIP tools run as a shell command.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/run_command.h"

// Writes each name with its bytes into a new archive, stored or deflated.
inline void writeArchive(const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& entries,
                         bool stored = false) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
        ASSERT_GE(index, 0);
        zip_set_file_compression(archive, zip_uint64_t(index),
                                 stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}
