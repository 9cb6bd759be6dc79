#pragma once
// Steps of the end-to-end tests on a real X server: the program started as the entry starts its
// first instance, a modal dialog answered once it shows, a click on a widget, a menu's item
// picked as the user does, real keys sent through the server.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

#include "app/program.h"
#include "platform/user_folders.h"
#include "ui/main/main_form.h"

namespace x11steps {

// The first instance of the session, made in this process as the entry makes it: over the
// user's settings, with the single-instance listener, on a command line.
class FirstInstance {
  public:
    FirstInstance() : store_(qv::RegistryStore::defaultPath()) {}

    // A fatal failure when the session has no runtime folder or another instance holds it.
    void start(const std::string& commandLine) {
        std::string error;
        const std::string runtime = qv::runtimeFolder(&error);
        ASSERT_FALSE(runtime.empty()) << error;
        qv::InstanceStart start = qv::startInstance(runtime, store_, "");
        ASSERT_EQ(start.role, qv::InstanceRole::first) << start.error;
        program_.emplace(store_, std::move(start.server), commandLine);
    }
    qv::TMainForm& form() { return program_->mainForm(); }
    qv::QtDialogForms& forms() { return program_->forms(); }

  private:
    qv::RegistryStore store_;
    std::optional<qv::Program> program_;  // goes before the settings it stands on
};

// The main window shown at the size the steps are laid out for, exposed and made active.
inline void showMain(qv::TMainForm& form) {
    form.resize(900, 650);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
}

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

// Types the name (in the chooser's folder, the current one) into the save chooser once it
// shows, and accepts it.
inline void typeInChooser(const std::string& name) {
    whenModal<QFileDialog>([name](QFileDialog* chooser) {
        auto* edit = chooser->findChild<QLineEdit*>("fileNameEdit");
        if (edit == nullptr) {
            ADD_FAILURE() << "no name in the chooser";
            chooser->reject();
            return;
        }
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(name));
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

// No job runs and none holds the databases closed.
inline bool idle(qv::TMainForm& form) {
    return form.jobs().size() == 0 && form.jobCloseNesting() == 0;
}

}  // namespace x11steps
