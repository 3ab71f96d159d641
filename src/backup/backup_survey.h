#pragma once
// What a backup of this computer carries and leaves out, with the last and
// the automatic backup's records. Reads only; never fails.
#include "base/json.h"

namespace qs::backup {

// {"items","excluded","last","automatic"}.
Json backup_status();

}  // namespace qs::backup
