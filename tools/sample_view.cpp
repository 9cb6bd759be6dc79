// sample-view DATABASE: the view a newcomer first meets in the sample, kept the way the program
// keeps any view between runs. The program itself opens the database offscreen, shows its
// People set with the first record chosen in the list, and closes, leaving that view as its
// stored session in the settings folder of this run (QUORVANE_HOME). A folder that holds a
// session already is left as it is: it keeps what the user did there.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/program.h"
#include "platform/registry.h"
#include "tools/contacts_sample.h"
#include "ui/list/zt_list_view.h"
#include "ui/main/main_settings_model.h"
#include "ui/tree/zt_tree_view.h"
#include "ztdb/file/ztfile.h"

namespace {

bool hasSession(qv::RegistryStore& store) {
    qv::Registry reg(store);
    return reg.openKeyReadOnly("\\Software\\Quorvane\\6.0\\Session") == qv::RegResult::ok;
}

// Runs the event loop until done() or the time is up.
template <typename Done>
bool waitFor(Done done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::getenv("QUORVANE_HOME") == nullptr) {
        std::fprintf(stderr, "usage: QUORVANE_HOME=FOLDER sample-view DATABASE\n");
        return 2;
    }
    const std::string database = std::filesystem::absolute(argv[1]).string();
    qv::RegistryStore store(qv::RegistryStore::defaultPath());
    if (hasSession(store)) return 0;

    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName("Quorvane");
    bool shown = false;
    {
        qv::Program program(store, nullptr, database);
        qv::TMainForm& form = program.mainForm();
        form.show();
        qv::TZTTreeViewModel& tree = form.treeView()->model();
        qv::TZTListViewModel& list = form.listView(0)->model();
        ZTFile* file = nullptr;
        if (qv::ZTTreeNode* node = tree.findOpenFile(database)) file = tree.getFileFromNode(node);
        const uint32_t people = file ? file->findSet(qv::sample::kPeople) : 0;
        if (people != 0 && tree.setCurrentSetID(people))
            shown = waitFor(
                [&] {
                    return list.isValid() && !list.isWaiting() && !list.isSearching() &&
                           list.getCurrentRecordID() != 0;
                },
                20000);
        form.close();  // the view joins the stored session
    }
    // The window's place on this offscreen screen is no place for a real one.
    qv::Registry reg(store);
    (void)reg.deleteKey(qv::kSettingsKey);
    if (!shown) {
        std::fprintf(stderr, "sample-view: the People set of %s could not be shown\n",
                     database.c_str());
        return 1;
    }
    return 0;
}
