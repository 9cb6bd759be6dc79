#pragma once
// The command families the main window offers, each a unit in its dialogs/ folder.

#include <memory>
#include <vector>

#include "ui/commands/feature.h"

namespace qv {

// Every feature, made over the host in turn (each gives its rows their handlers as it is made).
std::vector<std::unique_ptr<Feature>> makeFeatures(FeatureHost& host);

}  // namespace qv
