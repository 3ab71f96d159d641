#include "pairing/pairing_commands.h"

namespace qs::pairing {

// Its records and routines are in place; its commands are added here as
// they are built.
Subsystem pairing_subsystem() { return {.name = "pairing"}; }

}  // namespace qs::pairing
