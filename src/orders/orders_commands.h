/*
 * Gives the program its orders subsystem.
 */
#pragma once
#include "commands/subsystem.h"

namespace qs::orders {

// Registers nothing itself; the returned callbacks do.
Subsystem orders_subsystem();

}  // namespace qs::orders
