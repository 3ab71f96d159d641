#pragma once
// Entries of node_identity, node_rename, recovery_card, recovery_card_print
// and phone_lost_plan.
namespace qs {
class Registry;
}

namespace qs::recovery {

void register_identity_commands(qs::Registry& r);

}  // namespace qs::recovery
