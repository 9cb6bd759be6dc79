#pragma once
// Opening things outside the program: a document or folder in the desktop's program for it, a
// web or e-mail address in the user's browser or mail program, a help page. Everything goes
// through xdg-open, started from an argument vector and never from a shell command line, so a
// value holding quotes, spaces, ';' or "$()" stays one argument and nothing in it is run, and
// a name that begins with '-' is never taken for an option. The windows open through Launcher,
// the engine's documents through the opener of document_opener.h; both build their argument
// vectors here and start them here. The started process is not waited for, and a failure to
// start it is reported to the caller (which, for links, says nothing to the user).

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace qv {

class ProcessStarter {
  public:
    virtual ~ProcessStarter() = default;
    // Starts argv[0], looked up in PATH, with argv as its arguments, in folder (empty: this
    // process's); false, with error set, when it cannot be started.
    virtual bool start(const std::vector<std::string>& argv, const std::string& folder,
                       std::string* error) = 0;
};

// posix_spawnp in a session of its own (the opened program outlives ours); the child is reaped
// in the background.
class SpawnStarter : public ProcessStarter {
  public:
    bool start(const std::vector<std::string>& argv, const std::string& folder,
               std::string* error) override;
};

// Starts argv as SpawnStarter does and returns the child for the caller to reap; -1, with
// error set, when it cannot be started.
pid_t spawnProcess(const std::vector<std::string>& argv, std::string* error,
                   const std::string& folder = {});

// Runs a program found on PATH with exactly argv (argv[0] names it), waits for it and collects
// what it writes to its standard output. Its exit status, or -1 when it could not be started or
// did not exit.
int runProgram(const std::vector<std::string>& argv, std::string* output);

// A path as one argument of a program: "./" put before one that begins with '-', which the
// program would take for an option.
std::string pathArgument(std::string_view path);

// What a web address opens: the address without its surrounding blanks, "http://" put before
// one without a scheme; empty when its scheme is not http, https or ftp. A value of a record may
// hold any text, and a "file:" or a desktop file's address would run what it names.
std::string webAddressTarget(std::string_view address);
// What an e-mail address opens: "mailto:" and the address up to any '?', so that no header of
// the value ("attach=", "body=") reaches the mail program; empty when no address is left.
std::string emailAddressTarget(std::string_view address);

// The argument vectors: a path (pathArgument); a web address and an e-mail address as above
// (nothing after the opener when refused).
std::vector<std::string> openDocumentArgs(std::string_view path);
std::vector<std::string> openWebArgs(std::string_view address);
std::vector<std::string> openEmailArgs(std::string_view address);

// Opens a document or folder in the desktop's program for it, started in folder (empty: this
// process's; a relative path is then taken from this process's folder still). False, with error
// set, when there is nothing to open or the opener cannot be started.
bool openDocument(ProcessStarter& starter, std::string_view path, std::string_view folder,
                  std::string* error);

class Launcher {
  public:
    // programFolder ends in '/'; help pages are in its "help" folder.
    Launcher(ProcessStarter& starter, std::string programFolder);

    bool openDocument(std::string_view path);
    // False, with the error set, when the address is refused (see webAddressTarget and
    // emailAddressTarget) or the opener cannot be started.
    bool openWebAddress(std::string_view address);
    bool openEmailAddress(std::string_view address);

    // Whether the program has help at all (its help folder exists).
    bool hasHelp() const;
    // Opens "help/<context>.html", or the contents page "help/0.html" when that page is
    // missing; false when there is no help.
    bool showHelp(int context);

    const std::string& lastError() const { return error_; }

  private:
    bool run(std::vector<std::string> argv);

    ProcessStarter& starter_;
    std::string helpFolder_;
    std::string error_;
};

}  // namespace qv
