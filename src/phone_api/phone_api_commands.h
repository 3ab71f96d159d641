#pragma once
// The phone companion as a subsystem: its routes on the shop server.
#include "commands/subsystem.h"

namespace qs::phone_api {

Subsystem phone_api_subsystem();

}  // namespace qs::phone_api
