#pragma once
// The companion window's commands, added to the assistant's entries.
namespace qs {
class Registry;
}

namespace qs::assistant {

void register_companion_commands(Registry& r);

}  // namespace qs::assistant
