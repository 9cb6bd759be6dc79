/*
 * Builds the main window's command families as one vector of owned features, every one constructed
 * over the same host.
 */
#include "ui/main/features.h"

#include "dialogs/backup/backup_feature.h"
#include "dialogs/clipboard/clipboard_feature.h"
#include "dialogs/count/count_feature.h"
#include "dialogs/delrec/delrec_feature.h"
#include "dialogs/export/export_feature.h"
#include "dialogs/fieldpro/fieldpro_feature.h"
#include "dialogs/filepro/filepro_feature.h"
#include "dialogs/fmleditor/fmleditor_feature.h"
#include "dialogs/history/history_feature.h"
#include "dialogs/import/import_feature.h"
#include "dialogs/macros/macros_feature.h"
#include "dialogs/maint/maint_feature.h"
#include "dialogs/prefs/prefs_feature.h"
#include "dialogs/printer/printer_feature.h"
#include "dialogs/setpro/setpro_feature.h"

namespace qv {

std::vector<std::unique_ptr<Feature>> makeFeatures(FeatureHost& host) {
    // Push order is construction order: each constructor runs with host after the ones listed
    // above it, and the vector keeps the features in that order.
    std::vector<std::unique_ptr<Feature>> features;
    // One line per feature.
    features.push_back(std::make_unique<CountFeature>(host));
    features.push_back(std::make_unique<MaintFeature>(host));
    features.push_back(std::make_unique<PrefsFeature>(host));
    features.push_back(std::make_unique<DelRecFeature>(host));
    features.push_back(std::make_unique<ExportFeature>(host));
    features.push_back(std::make_unique<FileProFeature>(host));
    features.push_back(std::make_unique<SetProFeature>(host));
    features.push_back(std::make_unique<ImportFeature>(host));
    features.push_back(std::make_unique<BackupFeature>(host));
    features.push_back(std::make_unique<HistoryFeature>(host));
    features.push_back(std::make_unique<ClipboardFeature>(host));
    features.push_back(std::make_unique<FmlEditorFeature>(host));
    features.push_back(std::make_unique<FieldProFeature>(host));
    features.push_back(std::make_unique<PrinterFeature>(host));
    features.push_back(std::make_unique<MacrosFeature>(host));
    // Returned by move; the caller owns all fifteen features, and they go when the vector goes.
    return features;
}

}  // namespace qv
