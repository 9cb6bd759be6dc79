/*
 * Connects the import dialog to the window and routes three entry points into it: the Import menu,
 * the ODBC menu and the tree's import item, which just runs the Import menu again. Each import
 * first takes its destination from importTarget, then runs the dialog, then refreshes the menus.
 * The host's idle work pauses while the dialog is visible.
 */
#include "dialogs/import/import_feature.h"

#include "platform_qt/dialogs.h"
#include "ui/tree/zt_tree_model.h"
#include "ztdb/records/ztcache.h"

namespace qv {

namespace {

// The main window's line of the import chooser's filter.
constexpr size_t kImportFilter = 25;

}  // namespace

// The lambdas hold dialog and host by reference, so both must outlive any call to these callbacks.
void connectImport(TdlgImport& dialog, FeatureHost& host) {
    dialog.OnApply = [&dialog] { return dialog.doApply(nullptr); };
    dialog.OnRequestFile = [&host] { return host.openDatabasePaths(); };
    dialog.OnRequestFilePtr = [&host](const std::string& path) {
        return host.fileCache().find(path.c_str());
    };
    dialog.OnRequestOpenFilePtr = [&host](const std::string& path) { return host.getFile(path); };
}

ImportFeature::ImportFeature(FeatureHost& host)
    : DialogFeature(host, host.batchOwner(), host.dialogs()) {
    connectImport(dialog_, host_);
    if (TZTTreeViewModel* tree = host_.treeModel())
        tree->OnImport = [this](TZTTreeViewModel*) { (void)host_.execute(MenuItem::MNImport); };
    host_.setHandler(MenuItem::MNImport, [this] {
        FileChooser chooser;
        chooser.filter = host_.rawLine(kImportFilter);
        chooser.filterIndex = 1;
        chooser.multiple = true;
        // Each chosen file gets its own dialog run, in the order openFiles returns them; an empty
        // choice imports nothing.
        for (const std::string& name : host_.dialogs().openFiles(chooser)) importFile(name);
    });
    host_.setHandler(MenuItem::MNImportODBC, [this] {
        const auto [file, setID] = importTarget();
        (void)dialog_.importODBC(file, setID);
        host_.updateMenus();
    });
    host_.addIdlePause([this] { return dialog_.isVisible(); });
}

void ImportFeature::importFile(const std::string& name) {
    const auto [file, setID] = importTarget();
    (void)dialog_.execute(file, setID, name);
    host_.updateMenus();
}

// The active database wins, with its active set; otherwise the tree's selected file goes with set
// ID 0, and the file is null when there is neither.
std::pair<ZTFile*, uint32_t> ImportFeature::importTarget() {
    if (ZTFile* database = host_.activeDatabase()) return {database, host_.activeSetID()};
    TZTTreeViewModel* tree = host_.treeModel();
    return {tree ? tree->getSelectedFile() : nullptr, 0};
}

}  // namespace qv
