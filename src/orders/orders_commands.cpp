#include "orders/orders_commands.h"

#include "orders/intake_routes.h"
#include "orders/progress_routes.h"

namespace qs::orders {

// The till's customer routes: order intake, the payment pass, claims and
// offers, the waiting list and time slots.
Subsystem orders_subsystem() {
  return {.name = "orders", .install = [] {
            register_intake_routes();
            register_progress_routes();
          }};
}

}  // namespace qs::orders
