#pragma once
// Time-slot bookings as a subsystem: the owner's booking commands.
#include "commands/subsystem.h"

namespace qs::booking {

Subsystem booking_subsystem();

}  // namespace qs::booking
