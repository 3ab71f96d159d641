#pragma once
// The entries of the start-up, data-folder, mode, quit and small
// application commands.
#include <string_view>

#include "base/result.h"
#include "commands/subsystem.h"

namespace qs {
class Shell;
}  // namespace qs

namespace qs::program {

Subsystem app_subsystem();

// Opens the address with the system's handler only when it begins with one
// of the known prefixes.
Status open_allowlisted_url(Shell& app, std::string_view url);

}  // namespace qs::program
