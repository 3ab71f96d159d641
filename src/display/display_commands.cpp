#include "display/display_commands.h"

namespace qs::display {

// Its records and routines are in place; its commands are added here as
// they are built.
Subsystem display_subsystem() { return {.name = "display"}; }

}  // namespace qs::display
