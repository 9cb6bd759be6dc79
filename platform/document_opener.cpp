/*
 * Supplies the desktop's opener and lets tests swap the opener in force through an atomic pointer;
 * null in that pointer means the desktop's.
 */
#include "platform/document_opener.h"

#include <atomic>

#include "platform/launcher.h"
#include "platform/test_hooks.h"

namespace qv {

namespace {

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

class DesktopOpener : public DocumentOpener {
  public:
    // Makes two xdg-mime queries: the file's MIME type, then the default program for that type. A
    // failing run or an empty answer at either step means no program.
    bool hasProgramFor(const std::string& path) override {
        std::string type, program;
        if (runProgram({"xdg-mime", "query", "filetype", pathArgument(path)}, &type) != 0)
            return false;
        type = trimmed(type);
        if (type.empty()) return false;
        if (runProgram({"xdg-mime", "query", "default", type}, &program) != 0) return false;
        return !trimmed(program).empty();
    }
    bool open(const std::string& path, const std::string& folder) override {
        SpawnStarter starter;
        std::string error;
        // The error text from openDocument is dropped; only success is returned.
        return openDocument(starter, path, folder, &error);
    }
};

DesktopOpener desktop;
std::atomic<DocumentOpener*> current{nullptr};

}  // namespace

DocumentOpener& documentOpener() {
    DocumentOpener* o = current.load();
    return o != nullptr ? *o : desktop;
}

// Returns the previous opener, so a test can put it back.
DocumentOpener* setDocumentOpener(DocumentOpener* opener) {
    return current.exchange(opener);
}

}  // namespace qv
