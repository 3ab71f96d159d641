#include "display/display_commands.h"

#include "commands/registry.h"
#include "display/health.h"
#include "node/service_health.h"

namespace qs::display {

namespace {

using namespace qs::cmd;

void register_display_commands(Registry& r) {
  r.add<MoneyStatus>("money_status", task, [] { return money_status(); });
  r.add<node::ServiceHealth>("service_health", task, args(boolean("phoneOn"), boolean("tunnelOn")),
                             [](bool phone, bool tunnel) { return node::service_health(phone, tunnel); });
}

}  // namespace

Subsystem display_subsystem() { return {.name = "display", .register_commands = register_display_commands}; }

}  // namespace qs::display
