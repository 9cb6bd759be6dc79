#pragma once
// Documents named by values, for the engine: whether the desktop knows a program for one, and
// opening it with that program. The desktop's own opener asks xdg-mime and opens through the
// launcher (launcher.h), so a name holding ';', "$(...)", quotes or blanks reaches the program
// as one argument and a name beginning with '-' is not taken for an option. Tests put a fake in
// its place (setDocumentOpener, test_hooks.h).
#include <string>

namespace qv {

class DocumentOpener {
  public:
    virtual ~DocumentOpener() = default;
    // True when a program is known for the document (a path, already joined to its folder).
    virtual bool hasProgramFor(const std::string& path) = 0;
    // Starts the default program on the document with folder as its working folder (empty:
    // this process's). True when the program could be started; it is not waited for.
    virtual bool open(const std::string& path, const std::string& folder) = 0;
    // The same with parameters for the program (empty: none). The desktop's program for a
    // document takes the path alone, as a document's default verb takes no parameters: this
    // opens the document and leaves them out. An opener with a program to give them to
    // overrides it.
    virtual bool openWith(const std::string& path, const std::string& /*parameters*/,
                          const std::string& folder) {
        return open(path, folder);
    }
};

// The opener in force: the desktop's unless a test replaced it.
DocumentOpener& documentOpener();

}  // namespace qv
