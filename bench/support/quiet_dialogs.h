#pragma once
// A dialog service for benchmarks that drive a dialog's model: no dialog is expected, so any
// message box is printed (a run that shows one measured something else) and answers OK, and
// the choosers answer Cancel.
#include <cstdio>

#include "platform_qt/dialogs.h"

namespace qvbench {

struct QuietDialogs : qv::DialogService {
    int messageBox(std::string_view text, std::string_view, unsigned) override {
        std::fprintf(stderr, "unexpected message: %.*s\n", int(text.size()), text.data());
        return qv::kBoxResultOk;
    }
    std::vector<std::string> openFiles(qv::FileChooser&) override { return {}; }
    std::optional<std::string> saveFile(qv::FileChooser&) override { return {}; }
    std::optional<qv::StoredFont> chooseFont(const qv::StoredFont&) override { return {}; }
    std::optional<qv::ColorWord> chooseColor(qv::ColorWord) override { return {}; }
    std::optional<std::string> promptText(std::string_view, std::string_view,
                                          std::string_view) override {
        return {};
    }
};

}  // namespace qvbench
