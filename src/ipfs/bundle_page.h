#pragma once
// The front page ("index.html") of an uploaded folder, made from the
// upload's metadata: an asset's work page or a shop menu.
#include <optional>
#include <string>

#include "base/json.h"

namespace qs::ipfs {

// The work object's own `html` when it is not blank, a work page when it
// has a title, a menu page when `quorn_menu` has `items`; otherwise none.
std::optional<std::string> render_bundle_page(const Json& metadata);

}  // namespace qs::ipfs
