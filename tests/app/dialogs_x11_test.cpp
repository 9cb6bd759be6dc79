// Every dialog the menus and popups reach, opened in the real program on a real X server (run
// under xvfb-run): each page of each form shows the controls it holds at a size of their own,
// inside the window, and no label shows an '&' as text. A dialog registered among the program's
// forms that no way below opens fails the walk: a new dialog joins it with its way in. And the
// maintenance as the user runs it: an option ticked by a click is the job that runs.

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "dialogs/functions/dlg_functions.h"
#include "dialogs/labels/dlg_labels.h"
#include "dialogs/macros/dlg_macros.h"
#include "dialogs/maint/frm_dlg_maint.h"
#include "dialogs/mceditor/dlg_mceditor.h"
#include "macros/mc_macro.h"
#include "macros/mc_text.h"
#include "platform/temp_folder.h"
#include "platform_qt/qt_dialogs.h"
#include "support/db_builder.h"
#include "support/dbcheck.h"
#include "support/qt/accelerators.h"
#include "ui/controls/zt_wizard.h"
#include "ui/tree/zt_tree_view.h"
#include "x11_steps.h"

namespace {

using x11steps::click;

std::string typeName(std::type_index type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 ? name.get() : type.name();
}

// Text that shows an '&' as itself: one not doubled, in a widget that draws no mnemonic.
bool hasMnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&') return true;
        ++i;
    }
    return false;
}

// What the dialog shows now: every named control the form means to show is on the screen with
// a size of its own, inside the window; a label's '&' is a mnemonic with a control to focus; and
// no Alt+ key belongs to two controls (the wizard's Alt+N must reach Next, not a page's box).
void expectShownWhole(QDialog* dialog, const std::string& where) {
    const QRect inside = dialog->rect();
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (!w->isVisibleTo(dialog)) continue;
        const std::string what =
            where + " " + name.toStdString() + " (" + w->metaObject()->className() + ")";
        if (auto* label = qobject_cast<QLabel*>(w); label && hasMnemonic(label->text())) {
            EXPECT_NE(label->buddy(), nullptr) << what << " shows " << label->text().toStdString();
            if (QWidget* buddy = label->buddy(); buddy && buddy->isEnabled()) {
                // Its key through the X server: another control of the same letter may take
                // the first press, the next one goes on.
                const qsizetype at = label->text().indexOf(QRegularExpression("&(?!&)"));
                const QString key = "alt+" + label->text().mid(at + 1, 1).toLower();
                for (int press = 0; press < 3 && QApplication::focusWidget() != buddy; ++press) {
                    ASSERT_TRUE(x11steps::press(key));
                    (void)QTest::qWaitFor([&] { return QApplication::focusWidget() == buddy; },
                                          1000);
                }
                EXPECT_EQ(QApplication::focusWidget(), buddy) << what << ": " << key.toStdString();
            }
        }
        if (auto* list = qobject_cast<QListWidget*>(w)) {
            for (int i = 0; i < list->count(); ++i)
                EXPECT_FALSE(list->item(i)->text().contains('&'))
                    << what << " shows " << list->item(i)->text().toStdString();
        }
        if (name.isEmpty() || name.startsWith("qt_")) continue;
        EXPECT_TRUE(w->isVisible()) << what;
        EXPECT_GT(w->width(), 0) << what;
        EXPECT_GT(w->height(), 0) << what;
        const QRect at(w->mapTo(dialog, QPoint(0, 0)), w->size());
        EXPECT_TRUE(inside.contains(at)) << what << " lies outside the window";
        // A button narrower than its text cuts it.
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
            QString text = button->text();
            text.remove(QRegularExpression("&(?!&)"));
            if (qobject_cast<QPushButton*>(w))
                EXPECT_GE(w->width(), w->fontMetrics().horizontalAdvance(text)) << what;
            else
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << what;
        }
    }
    EXPECT_EQ(accelerators::shared(*dialog).join("; ").toStdString(), "") << where;
}

// Each page the form lets the user reach, in turn, shown whole; then the form is cancelled.
void walkPages(QDialog* dialog, const std::string& where) {
    EXPECT_FALSE(dialog->windowTitle().contains('&')) << where;
    auto* pages = dialog->findChild<QTabWidget*>("pcPages");
    if (pages == nullptr) {
        expectShownWhole(dialog, where);
    } else {
        EXPECT_TRUE(pages->currentWidget() && pages->currentWidget()->isVisible())
            << where << " shows no page";
        for (int i = 0; i < pages->count(); ++i) {
            if (!pages->isTabVisible(i) || !pages->isTabEnabled(i)) continue;
            pages->setCurrentIndex(i);
            QTest::qWait(50);
            if (pages->currentIndex() != i) continue;  // the frame keeps the user out of it
            ASSERT_TRUE(QTest::qWaitFor([&] { return pages->widget(i)->isVisible(); }));
            expectShownWhole(dialog, where + " " + pages->widget(i)->objectName().toStdString());
        }
    }
    if (auto* cancel = dialog->findChild<QPushButton*>("btnCancel"); cancel && cancel->isVisible())
        click(cancel);
    else
        dialog->reject();
}

// Runs open, which shows a form modally; check sees the form once it shows. False when no form
// showed (the leftover watch is stopped, so that it takes no later window).
bool whileShown(const std::function<void()>& open, const std::function<void(QDialog*)>& check) {
    bool shown = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !QTest::qWaitForWindowExposed(dialog)) return;
        timer.stop();
        shown = true;
        check(dialog);
    });
    timer.start();
    open();
    timer.stop();
    return shown;
}

// For a form that is only looked at and cancelled: it asks nothing.
struct NoBoxes : qv::DialogService {
    int messageBox(std::string_view text, std::string_view, unsigned) override {
        ADD_FAILURE() << "asked " << text;
        return 0;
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

class DialogsX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
        base_ = databases_ / "Notes";
        {
            dbbuild::DbBuilder db(base_);
            people_ = db.set("People", {"Name", "Town"});
            db.trash(people_, "People trash");
            for (int i = 1; i <= 5; ++i)
                (void)db.record({{"Name", "p" + std::to_string(i)}, {"Town", "Lyon"}}, {people_});
            ASSERT_TRUE(db.ok()) << db.error();
        }
        ASSERT_NO_FATAL_FAILURE(instance_.start(base_ + ".ZT"));
        ASSERT_NO_FATAL_FAILURE(x11steps::showMain(form()));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return form().treeView()->model().selected() != nullptr; }));
        file_ = form().fileCache().find(base_.c_str());
        ASSERT_NE(file_, nullptr);
        form().treeView()->model().selectSet(file_, people_, false, true);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                qv::TZTListViewModel& list = form().listView(0)->model();
                return list.isValid() && list.getSetID() == people_ && !list.isWaiting() &&
                       list.getRecordCount() == 5;
            },
            20000));
        form().updateMenus();
    }
    void TearDown() override {
        if (!started_) return;
        form().close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form().isVisible(); }, 10000));
    }

    qv::TMainForm& form() {
        started_ = true;
        return instance_.form();
    }
    // A menu bar item picked by a click.
    std::function<void()> menu(const char* name, qv::MenuItem item) {
        return [this, name, item] {
            form().updateMenus();
            x11steps::pick(form(), name, form().action(item));
        };
    }

    TempFolder databases_;
    std::string base_;
    uint32_t people_ = 0;
    ZTFile* file_ = nullptr;
    x11steps::FirstInstance instance_;
    bool started_ = false;
};

TEST_F(DialogsX11Test, EveryDialogShowsItsControlsWholeAndItsMnemonics) {
    const std::string csv = databases_ / "rows.csv";
    {
        std::FILE* out = std::fopen(csv.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs("Name,Town\nAnn,Paris\n", out);
        std::fclose(out);
    }
    struct Way {
        const char* name;
        std::function<void()> open;
    };
    qv::TZTTreeView* tree = form().treeView();
    const std::vector<Way> ways = {
        {"File > Maintenance...", menu("MNFile", qv::MenuItem::MNMaintenance)},
        {"the tree's Maintenance...",
         [&] { tree->model().popupClick(qv::TreePopupItem::tvMaintenance); }},
        {"File > Backup...", menu("MNFile", qv::MenuItem::MNBackup)},
        {"File > New database...", menu("MNFile", qv::MenuItem::MNCreateNewFile)},
        {"File > Properties...", menu("MNFile", qv::MenuItem::MNPropertiesFile)},
        {"File > Export...", menu("MNFile", qv::MenuItem::MNExport)},
        {"File > Print...", menu("MNFile", qv::MenuItem::MNPrint)},
        {"importing a text file", [&] { form().openByExtension(csv); }},
        {"Set > Create...", menu("MNSet", qv::MenuItem::MNCreateSet)},
        {"Set > Properties...", menu("MNSet", qv::MenuItem::MNPropertiesSet)},
        {"Record > Field properties", menu("MNRecord", qv::MenuItem::MNFieldProperties)},
        {"File > Preferences...", menu("MNFile", qv::MenuItem::preferencies)},
        {"Edit > Replace values...",
         [&] {
             form().listView(0)->setFocus();
             (void)form().execute(qv::MenuItem::MNReplaceValues);
         }},
        {"Record > Delete",
         [&] {
             form().listView(0)->setFocus();
             (void)form().execute(qv::MenuItem::MNDelete);
         }},
        // Opened by the print dialog's label pages.
        {"the label design form",
         [&] {
             NoBoxes boxes;
             qv::TZTLabelFormModel model(boxes);
             qv::TZTLabelFormat format;
             format.Name = "Sheet";
             (void)model.execute(&format, "%2.2f x %2.2f", "%2.2f x %2.2f", {}, &instance_.forms());
         }},
        // The formula editor's f(x) opens it through its component, as here.
        {"Insert function",
         [&] {
             qv::QtDialogs dialogs;
             qv::TdlgFunctions functions(dialogs);
             functions.setForms(&instance_.forms());
             (void)functions.execute(file_, people_, 1, 0);
         }},
        // The macro dialog opens the macro editor through its component, and the editor the
        // command wizard, as here.
        {"the macro editor",
         [&] {
             qv::QtDialogs dialogs;
             qv::MCMacro macro(file_);
             qv::TdlgMCEditor editor(dialogs);
             editor.setForms(&instance_.forms());
             (void)editor.execute(&macro, {});
         }},
        // "Stop recording" shows the new macro's properties through the component, as here.
        {"the macro properties",
         [&] {
             qv::QtDialogs dialogs;
             qv::MCMacro macro(file_);
             qv::TdlgMacros properties(dialogs);
             properties.setForms(&instance_.forms());
             (void)properties.execute(&macro, false);
         }},
        {"the command wizard",
         [&] {
             qv::QtDialogs dialogs;
             qv::TdlgMCProp prop(dialogs);
             prop.setForms(&instance_.forms());
             (void)prop.execute(qv::MCCommandList::kIf, file_, {{"Name", "Town"}, {}, {}});
         }},
    };
    std::set<std::type_index> shown;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const bool opened = whileShown(way.open, [&](QDialog* dialog) {
            if (const qv::TDlgFormModel* model = instance_.forms().currentModel())
                shown.insert(typeid(*model));
            walkPages(dialog, way.name);
        });
        EXPECT_TRUE(opened) << way.name << " showed no dialog";
        ASSERT_TRUE(QTest::qWaitFor([&] { return x11steps::idle(form()); }, 20000));
    }
    for (std::type_index type : instance_.forms().registered())
        EXPECT_TRUE(shown.count(type)) << typeName(type) << " was reached by no way of the walk";
}

}  // namespace

// A suite of its own: each runs in a process of its own (one first instance per process).
class MaintenanceX11Test : public DialogsX11Test {};

TEST_F(MaintenanceX11Test, CheckIntegrityTickedByAClickRunsAndTheDatabaseChecksSound) {
    // The entries the status bar shows while the job runs, and how far their bars went.
    auto& bar = form().ztStatusBar()->model();
    std::set<std::string> entries;
    int furthest = 0;
    auto changed = bar.OnChanged;
    bar.OnChanged = [&] {
        if (changed) changed();
        for (int i = 0; i < bar.getProgressBarCount(); ++i) {
            if (!bar.getProgressBar(i)->message.empty())
                entries.insert(bar.getProgressBar(i)->message);
            furthest = std::max(furthest, bar.getProgressBar(i)->percent);
        }
    };
    x11steps::whenModal<qv::TfrmDlgMaint>([](qv::TfrmDlgMaint* dialog) {
        EXPECT_TRUE(dialog->rbCurrentFile()->isChecked());
        QTest::mouseClick(dialog->cbVerify(), Qt::LeftButton, {}, QPoint(6, 6));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->cbVerify()->isChecked(); }));
        click(dialog->wizard()->button(qv::WizardButton::ok));
    });
    ASSERT_NO_FATAL_FAILURE(menu("MNFile", qv::MenuItem::MNMaintenance)());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return x11steps::idle(form()) && bar.getProgressBarCount() == 0; }, 60000));
    bar.OnChanged = changed;
    EXPECT_EQ(entries, std::set<std::string>{"Maintaining (1/1)"});
    EXPECT_GT(furthest, 0);
    // The database is back in the views.
    file_ = form().fileCache().find(base_.c_str());
    ASSERT_NE(file_, nullptr);
    EXPECT_TRUE(file_->isUsable());
    form().close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form().isVisible(); }, 10000));
    started_ = false;
    const dbcheck::Report report = dbcheck::checkDatabase(base_);
    EXPECT_TRUE(report.sound()) << report.text();
}
