#pragma once
// The voice commands of the assistant's windows.
namespace qs {
class Registry;
}

namespace qs::assistant {

void register_voice_commands(Registry& r);

}  // namespace qs::assistant
