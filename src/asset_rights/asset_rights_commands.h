#pragma once
// Asset rights as a subsystem: the owner's asset-keep choices and holder
// rewards through the node.
#include "commands/subsystem.h"

namespace qs::asset_rights {

Subsystem asset_rights_subsystem();

}  // namespace qs::asset_rights
