#include "assistant/assistant_commands.h"

#include "assistant/voice_commands.h"
#include "commands/registry.h"

namespace qs::assistant {

// Its records and routines are in place; its commands are added here as
// they are built.
Subsystem assistant_subsystem() {
  return {.name = "assistant", .register_commands = [](Registry& r) { register_voice_commands(r); }};
}

}  // namespace qs::assistant
