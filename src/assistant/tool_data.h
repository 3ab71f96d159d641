#pragma once
// The raw data of one assistant tool: reading node calls and the owning
// subsystems' own reads, nothing written. Its answer goes through the tool
// facts before anyone else sees it. Blocking: run it on the blocking pool.
#include <cstdint>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::assistant {

// The thirteen read tools and "lock" (the wallet's lock state); any other
// name is refused with the argument text without a call. `tz` is the
// owner's offset in minutes east of UTC.
Result<Json> tavik_run_tool(std::string_view name, const Json& args, int64_t tz);

}  // namespace qs::assistant
