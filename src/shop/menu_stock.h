#pragma once
// Stock counts that orders lowered while the shop server ran survive a
// menu the desk sends again: an item whose stock the owner left as shown
// ("stock" equal to "stock_seen") takes the live count of the old menu.
#include "base/json.h"

namespace qs::shop {

// Changes `new_menu` in place: every "stock_seen" goes; an unchanged stock
// takes the whole-number "stock" of the first old item of the same name.
void merge_menu_stock(Json& new_menu, const Json& old_menu);

// JSON equality where an integer and a fraction never match (3 is not 3.0).
bool json_same(const Json& a, const Json& b);

}  // namespace qs::shop
