#include "recovery/recovery_commands.h"

#include "commands/registry.h"
#include "recovery/identity_commands.h"

namespace qs::recovery {

namespace {

void register_recovery_commands(Registry& r) { register_identity_commands(r); }

}  // namespace

Subsystem recovery_subsystem() { return {.name = "recovery", .register_commands = register_recovery_commands}; }

}  // namespace qs::recovery
