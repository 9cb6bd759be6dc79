#pragma once
// A process starter that records each argument vector instead of starting anything.

#include <string>
#include <vector>

#include "platform/launcher.h"

namespace qv {

class RecordingStarter : public ProcessStarter {
  public:
    bool start(const std::vector<std::string>& argv, const std::string& folder,
               std::string* error) override {
        calls.push_back(argv);
        folders.push_back(folder);
        if (!succeed) *error = "cannot start " + (argv.empty() ? std::string() : argv[0]);
        return succeed;
    }

    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> folders;  // the folder of each call
    bool succeed = true;               // what start answers
};

}  // namespace qv
