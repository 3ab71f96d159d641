#pragma once
// Asset rights as a subsystem: the owner's asset-keep choices.
#include "commands/subsystem.h"

namespace qs::asset_rights {

Subsystem asset_rights_subsystem();

}  // namespace qs::asset_rights
