#include "phone_api/phone_api_commands.h"

#include "phone_api/companion_routes.h"

namespace qs::phone_api {

Subsystem phone_api_subsystem() { return {.name = "phone_api", .add_routes = register_companion_routes}; }

}  // namespace qs::phone_api
