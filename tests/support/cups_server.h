#pragma once
// A private CUPS scheduler for the tests that print to a real queue: `cupsd -f` on a
// configuration folder of its own, listening only on a Unix socket in that folder (no port, so
// runs side by side never meet), and queues on file: devices with the Generic PDF driver, so
// that each job lands as a PDF file in the folder. get() points this process's CUPS clients
// (Qt's printers among them) at it through CUPS_SERVER, so call it before anything asks for a
// printer. Started on the first get() of a process and stopped, its folder removed, at exit; it
// dies with the process.
#include <string>
#include <vector>

namespace cupstest {

class CupsServer {
  public:
    // The running scheduler, or null when it cannot start (why: error(); no cupsd installed
    // among the reasons).
    static CupsServer* get();
    static const std::string& error();

    const std::string& folder() const { return folder_; }
    const std::string& socket() const { return socket_; }
    // A queue whose jobs are written to output(name); false with lpadmin's message in why.
    bool addQueue(const std::string& name, std::string* why = nullptr) const;
    bool deleteQueue(const std::string& name) const;
    std::string output(const std::string& queue) const {
        return folder_ + "/out/" + queue + ".pdf";
    }
    // Waits (up to seconds) until the queue has finished every job; false on time out.
    bool waitDone(const std::string& queue, int seconds = 60) const;
    // The pages of each finished job of the queue, in order, as the scheduler counted them.
    std::vector<int> jobPages(const std::string& queue) const;
    // The scheduler's page log: a line per finished job, with its title.
    std::string pageLog() const;
    // What the scheduler logged, for failure messages.
    std::string log() const;

    void stop();

  private:
    CupsServer() = default;
    bool start(std::string* why);
    // Runs a CUPS client program on this server; its output in out.
    bool client(const std::vector<std::string>& argv, std::string* out) const;

    std::string folder_, socket_;
    int server_ = -1;  // cupsd's process id
};

}  // namespace cupstest
