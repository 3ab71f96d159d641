/*
 * Declares the subsystem through which the shop's public routes are registered.
 */
#pragma once
#include "commands/subsystem.h"

namespace qs::shop_public {

Subsystem shop_public_subsystem();

}  // namespace qs::shop_public
