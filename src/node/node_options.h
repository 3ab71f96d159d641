#pragma once
// The catalogue that describes the managed settings of "dorod.conf" to the
// owner, and the three ready-made settings objects.
#include "base/json_fwd.h"

namespace qs::node {

// The eight option objects, in catalogue order (upnp before server).
Json conf_options();
// The three templates: lowspec, normal, shop.
Json conf_templates();

}  // namespace qs::node
