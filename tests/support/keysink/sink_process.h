#pragma once
// The key sink (keysink.cpp) in a process of its own, read as it writes, for the tests that
// type into another program under a real X server; and the tools those tests run.
#include <QByteArray>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

namespace keysink {

struct SinkKey {
    std::string keysym;
    std::string text;  // hexadecimal UTF-8, "-" for none
};

// Reads the sink's lines: "ready ...", "press ...", "text ...".
class SinkLines {
  public:
    void take(const QString& line) {
        const QStringList words = line.trimmed().split(' ');
        if (words.value(0) == "ready") {
            started_ = true;
            window_ = words.value(1).toULong();
            readyWords_ = words;
        }
        if (words.value(0) == "text" && words.size() >= 2 && !presses_.empty())
            presses_.back().text = words[1].toStdString();  // composed with the key before
        if (words.value(0) == "press" && words.size() >= 4)
            presses_.push_back({words[2].toStdString(), words[3].toStdString()});
    }
    bool started() const { return started_; }
    unsigned long window() const { return window_; }
    const QStringList& readyWords() const { return readyWords_; }
    // The keys pressed so far (modifiers left out unless asked).
    std::vector<SinkKey> presses(bool modifiers = false) const {
        std::vector<SinkKey> out;
        for (const SinkKey& k : presses_) {
            const bool modifier = k.keysym.find("Shift") != std::string::npos ||
                                  k.keysym.find("Control") != std::string::npos ||
                                  k.keysym.find("Alt") != std::string::npos ||
                                  k.keysym == "Caps_Lock";
            if (modifiers || !modifier) out.push_back(k);
        }
        return out;
    }
    // The text the presses typed.
    std::string typed() const {
        std::string text;
        for (const SinkKey& k : presses_)
            if (k.text != "-")
                text += QByteArray::fromHex(QByteArray::fromStdString(k.text)).toStdString();
        return text;
    }

  private:
    bool started_ = false;
    unsigned long window_ = 0;
    QStringList readyWords_;
    std::vector<SinkKey> presses_;
};

class Sink {
  public:
    explicit Sink(const QString& program, const QStringList& arguments = {}) {
        process_.start(program, arguments);
        ready_ = QTest::qWaitFor([this] { return poll(), lines_.started(); }, 10000);
    }
    ~Sink() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool ready() const { return ready_; }
    unsigned long window() const { return lines_.window(); }
    qint64 pid() const { return process_.processId(); }
    std::vector<SinkKey> presses(bool modifiers = false) {
        poll();
        return lines_.presses(modifiers);
    }
    std::string typed() {
        poll();
        return lines_.typed();
    }
    bool waitForPresses(size_t n, int timeoutMs = 10000) {
        return QTest::qWaitFor([&] { return presses().size() >= n; }, timeoutMs);
    }

  private:
    void poll() {
        while (process_.canReadLine() || process_.waitForReadyRead(0)) {
            if (!process_.canReadLine()) break;
            lines_.take(QString::fromUtf8(process_.readLine()));
        }
    }
    QProcess process_;
    bool ready_ = false;
    SinkLines lines_;
};

inline int run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) return -1;
    return process.exitCode();
}

// A window of ours shown and given the keyboard through the server, as the user clicks it,
// once Qt knows.
inline bool showOurWindowWithTheKeys(QWidget& window, const QString& xdotool) {
    window.show();
    return QTest::qWaitForWindowExposed(&window) &&
           run(xdotool, {"windowfocus", "--sync", QString::number(window.winId())}) == 0 &&
           QTest::qWaitFor([] { return QGuiApplication::focusWindow() != nullptr; }, 5000);
}

}  // namespace keysink
