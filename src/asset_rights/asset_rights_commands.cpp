#include "asset_rights/asset_rights_commands.h"

#include "asset_rights/asset_keep_commands.h"
#include "commands/registry.h"

namespace qs::asset_rights {

namespace {

void register_asset_rights_commands(Registry& r) {
  using namespace cmd;
  r.add<ipfs::AssetKeepView>("asset_keep_state", task, [] { return asset_keep_state(); });
  r.add<ipfs::AssetKeepView>("asset_keep_set", task, args(text_list("cids"), text("decision")),
                             [](std::vector<std::string> cids, std::string decision) {
                               return asset_keep_set(cids, decision);
                             });
  r.add<ipfs::AssetKeepView>("asset_keep_auto_mine", task, args(boolean("on")),
                             [](bool on) { return asset_keep_auto_mine(on); });
  r.add<ipfs::AssetKeepView>("asset_keep_reset", task, [] { return asset_keep_reset(); });
}

}  // namespace

Subsystem asset_rights_subsystem() {
  return {.name = "asset_rights", .register_commands = register_asset_rights_commands};
}

}  // namespace qs::asset_rights
