#pragma once
// The sweep settings file for the interface: sweep_configure, sweep_read,
// sweep_run, sweep_hold, and the shop's open-now check with its two
// writers, is_open, hours_save and set_manual.
#include "commands/subsystem.h"

namespace qs::sweep {

Subsystem sweep_subsystem();

}  // namespace qs::sweep
