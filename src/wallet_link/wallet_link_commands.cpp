#include "wallet_link/wallet_link_commands.h"

namespace qs::wallet_link {

// Its records and routines are in place; its commands are added here as
// they are built.
Subsystem wallet_link_subsystem() { return {.name = "wallet_link"}; }

}  // namespace qs::wallet_link
