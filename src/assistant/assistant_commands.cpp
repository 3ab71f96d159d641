#include "assistant/assistant_commands.h"

namespace qs::assistant {

// Its records and routines are in place; its commands are added here as
// they are built.
Subsystem assistant_subsystem() { return {.name = "assistant"}; }

}  // namespace qs::assistant
