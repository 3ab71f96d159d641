#include "assistant/assistant_commands.h"

#include "assistant/companion_commands.h"
#include "assistant/voice_commands.h"

namespace qs::assistant {

namespace {

void register_assistant_commands(Registry& r) {
  register_companion_commands(r);
  register_voice_commands(r);
}

}  // namespace

Subsystem assistant_subsystem() { return {.name = "assistant", .register_commands = register_assistant_commands}; }

}  // namespace qs::assistant
