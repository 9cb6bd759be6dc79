#include "dialogs/prefs/prefs_feature.h"

#include <string>

#include "platform/log.h"
#include "platform/registry.h"
#include "settings/zt_prefs.h"

namespace qv {

PrefsFeature::PrefsFeature(FeatureHost& host) : DialogFeature(host, host.dialogs()) {
    dialog_.OnApply = [this] { return apply(); };
    // No view holds unsaved changes yet (the record views are empty panes): nothing to save.
    host_.setHandler(MenuItem::preferencies, [this] { (void)dialog_.execute(&host_.prefs()); });
}

bool PrefsFeature::apply() {
    ZTRefreshInfo* batch = host_.beginRefresh();
    const bool ok = dialog_.doApply(batch);
    host_.endRefresh();
    if (RegResult r = host_.prefs().write(host_.store()); r != RegResult::ok)
        logWarning(std::string("the preferences are not kept: ") + describe(r));
    return ok;
}

}  // namespace qv
