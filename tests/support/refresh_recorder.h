#pragma once
// A view that notes its name in a log for each refresh notice that reaches it: the order of
// the log is the order the views were told in.

#include <string>
#include <utility>
#include <vector>

#include "ztdb/file/ztrefresh.h"

struct RefreshRecorder : ZTRefreshedBaseClass {
    RefreshRecorder(std::vector<std::string>& log, std::string name)
        : log(log), name(std::move(name)) {}
    int refresh(ZTRefreshInfo*, void*) override {
        log.push_back(name);
        return 0;
    }
    std::vector<std::string>& log;
    std::string name;
};
