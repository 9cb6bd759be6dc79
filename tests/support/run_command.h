#pragma once
// Test helper: a shell command's output, for the tests that read their files back with another
// program (unzip, sqlite3).
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <utility>

// The output (with errors) and exit code of a shell command.
inline std::pair<std::string, int> runCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {"", -1};
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}
