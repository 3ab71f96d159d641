#pragma once
// Updates as a subsystem: signed releases and the minimum release.
#include "commands/subsystem.h"

namespace qs::update {

Subsystem update_subsystem();

}  // namespace qs::update
