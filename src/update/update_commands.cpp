#include "update/update_commands.h"

namespace qs::update {

// Its records and routines are in place; its commands are added here as
// they are built.
Subsystem update_subsystem() { return {.name = "update"}; }

}  // namespace qs::update
