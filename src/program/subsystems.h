#pragma once
// Every topic's command registrations, in one place.
#include <memory>

#include "commands/registry.h"

namespace qs {

// Calls the registration function of every topic module.
void register_all_commands(Registry& registry);

// A registry holding every registered command; the program installs it as
// the shell's command handler with make_invoke_handler (commands/gate.h).
std::shared_ptr<const Registry> build_command_registry();

}  // namespace qs
