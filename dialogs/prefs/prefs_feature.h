#pragma once
// File > "Pr&eferences...": the preferences dialog over the window's preferences. Its apply runs
// inside a refresh batch, so that every view takes the new values; then they are stored.

#include "dialogs/prefs/dlg_prefs.h"
#include "ui/commands/feature.h"

namespace qv {

class PrefsFeature : public DialogFeature<TdlgPrefs> {
  public:
    explicit PrefsFeature(FeatureHost& host);

  private:
    bool apply();
};

}  // namespace qv
