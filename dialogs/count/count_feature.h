#pragma once
// Set > "Cou&nt records" (and the status bar's count panel, which runs the same row): the
// active list's result, or the whole set without a list, counted as a job. The answer shows in
// the status bar when the set counted is still the one shown, else in a message box.

#include <cstdint>
#include <string>

#include "dialogs/count/dlg_count.h"
#include "ui/commands/feature.h"

namespace qv {

class CountFeature : public DialogFeature<TdlgCount> {
  public:
    explicit CountFeature(FeatureHost& host);

    // The row's command.
    void countRecords();

  private:
    void endCount(uint32_t count, const std::string& path, const std::string& setName);
};

}  // namespace qv
