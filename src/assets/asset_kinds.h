#pragma once
// The issue wizard's catalogue of the eleven things an owner can issue.
#include "base/json_fwd.h"

namespace qs::assets {

// Built afresh on every call, in the catalogue's fixed order.
Json asset_kinds();

}  // namespace qs::assets
