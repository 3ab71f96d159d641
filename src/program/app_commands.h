#pragma once
// The entries of the start-up, data-folder, mode, quit and small
// application commands.
#include <string_view>

#include "base/result.h"

namespace qs {

class Registry;
class Shell;

void register_app_commands(Registry& registry);

// Opens the address with the system's handler only when it begins with one
// of the known prefixes.
Status open_allowlisted_url(Shell& app, std::string_view url);

}  // namespace qs
