#include "recovery/identity_commands.h"

#include "base/json.h"
#include "commands/registry.h"
#include "recovery/lost_phone_plan.h"
#include "recovery/node_identity.h"
#include "recovery/recovery_card.h"

namespace qs::recovery {

void register_identity_commands(qs::Registry& r) {
  using namespace qs::cmd;
  // All five run at once in their entries: quick file work, no node calls.
  // The identity is the record of "node.json" as it is stored.
  r.add<FreeJson>("node_identity", at_once | while_locked, [] { return load_or_create_node_json(); });
  r.add<FreeJson>("node_rename", at_once, args(text("name")), [](std::string name) { return rename_node(name); });
  r.add<RecoveryGuide>("recovery_card", at_once, [] { return build_recovery_guide(); });
  r.add<CardPrinted>("recovery_card_print", at_once, args(text("nowYmd")),
                     [](std::string now_ymd) { return print_recovery_card(now_ymd); });
  r.add<LostPhonePlan>("phone_lost_plan", at_once, [] { return lost_phone_plan(); });
}

}  // namespace qs::recovery
