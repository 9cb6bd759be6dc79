#pragma once
// The key-hook library's watch over our own windows: an event filter on the application that
// sees each key event before any window does. Without X it records the keys typed into our
// windows (each once, however far the event travels up its widgets) and notices Escape during a
// replay; under X the server's raw events do both and the filter only lets the library's own
// key events through unrecorded.
//
// One filter for the program, made on the user-interface thread after the QApplication and
// installed on it: `qApp->installEventFilter(&filter)`, in front of the other filters (install
// it last), for as long as macros are on. Destroying it uninstalls it.

#include <QObject>

namespace qv {

class ZtmcKeyFilter : public QObject {
  public:
    ZtmcKeyFilter();
    ~ZtmcKeyFilter() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace qv
