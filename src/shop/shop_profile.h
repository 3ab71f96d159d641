#pragma once
// The shop profile, "shop.json" in the data home, as its readers see it.
#include "base/json_fwd.h"

namespace qs::shop {

// The profile as a JSON object; a missing or unreadable file, or one that
// holds no JSON object, reads as {}. Read anew on every call.
Json load_shop_json();

}  // namespace qs::shop
