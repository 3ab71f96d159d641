#include "phone_pages/phone_pages_commands.h"

#include "phone_pages/customer_routes.h"
#include "phone_pages/phone_routes.h"

namespace qs::phone_pages {

// The phone pages, their shared scripts and pictures, served by the shop
// server from the table built into the program.
Subsystem phone_pages_subsystem() {
  return {.name = "phone_pages", .add_routes = [] {
            register_phone_routes();
            register_customer_page_routes();
          }};
}

}  // namespace qs::phone_pages
