#pragma once
// The developer fee for the interface: fee_owed and fee_pay.
#include "commands/subsystem.h"

namespace qs::devfee {

Subsystem devfee_subsystem();

}  // namespace qs::devfee
