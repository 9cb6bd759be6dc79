#pragma once
// Driving the program's windows on a real X server as the user does: modal dialogs answered
// from their own event loop, clicks, and the wait for the jobs to end.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "ui/main/main_form.h"

namespace x11driving {

// Runs fn on the modal dialog of type D once it shows, inside its own event loop.
template <class D>
void whenModal(std::function<void(D*)> fn) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        fn(dialog);
    });
    timer->start();
}

inline void click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// No job runs and none holds the databases closed.
inline bool idle(qv::TMainForm& form) {
    return form.jobs().size() == 0 && form.jobCloseNesting() == 0;
}

}  // namespace x11driving
