#pragma once
// The sending topic's command entries and its descriptor.
#include "commands/subsystem.h"

namespace qs {
class Registry;
}

namespace qs::sending {

void register_sending_commands(Registry& r);
Subsystem sending_subsystem();

}  // namespace qs::sending
