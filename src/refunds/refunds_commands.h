#pragma once
// Refunds for the interface: refund, refund_payer, foreign_spends,
// staff_refund and staff_refund_limits; and the staff refund routes of the
// shop server.
#include "commands/subsystem.h"

namespace qs {
class Registry;
}

namespace qs::refunds {

void register_refunds_commands(Registry& r);
Subsystem refunds_subsystem();

}  // namespace qs::refunds
