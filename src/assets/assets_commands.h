#pragma once
// The asset commands: name rules, the plain issue and the reissue, issues
// of unknown outcome, restricted assets, qualifiers, unique batches, tags,
// freezes and the receive check.
#include "commands/registry.h"
#include "commands/subsystem.h"

namespace qs::assets {

void register_asset_issue_commands(Registry& r);
Subsystem assets_subsystem();

}  // namespace qs::assets
