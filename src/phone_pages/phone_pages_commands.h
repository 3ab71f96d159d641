/*
 * Declares the subsystem that adds the phone page routes.
 */
#pragma once
#include "commands/subsystem.h"

namespace qs::phone_pages {

Subsystem phone_pages_subsystem();

}  // namespace qs::phone_pages
