#pragma once
// Steps of the end-to-end tests on a real X server: a modal dialog answered once it shows, a
// click on a widget, a menu's item picked as the user does, real keys sent through the server.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ui/main/main_form.h"

namespace x11steps {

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

// Picks a menu's item as the user does: the menu bar's title, then the item.
inline void pick(qv::TMainForm& form, const char* menuName, QAction* item) {
    auto* menu = form.menuBar()->findChild<QMenu*>(menuName);
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(form.menuBar(), Qt::LeftButton, {},
                      form.menuBar()->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    ASSERT_TRUE(item->isEnabled()) << item->text().toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// Real input through the X server, as the user's keyboard gives it (xdotool).
inline bool keys(const QStringList& arguments) {
    QProcess p;
    p.start(QV_XDOTOOL, arguments);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}
inline bool press(const QString& key) {
    return keys({"key", "--delay", "40", key});
}
inline bool type(const QString& text) {
    return keys({"type", "--delay", "40", text});
}
inline bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 20000);
}

// No job runs and none holds the databases closed.
inline bool idle(qv::TMainForm& form) {
    return form.jobs().size() == 0 && form.jobCloseNesting() == 0;
}

}  // namespace x11steps
