#include "members/members_commands.h"

namespace qs::members {

// Its records and routines are in place; its commands are added here as
// they are built.
Subsystem members_subsystem() { return {.name = "members"}; }

}  // namespace qs::members
