#pragma once
// The assistant as a subsystem: its companion window's settings, the
// owner's consent, the audit of its tools and the tools' definitions.
#include "commands/subsystem.h"

namespace qs::assistant {

Subsystem assistant_subsystem();

}  // namespace qs::assistant
