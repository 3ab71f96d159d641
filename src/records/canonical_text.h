#pragma once
// The one serialisation on which the LAN protocol's hashes and signatures
// are computed: RFC 8785 for the values it admits (integers within
// ±(2^53 − 1), no fractions), members in canonical_key_less order.
#include <optional>
#include <string>

#include "base/json_fwd.h"

namespace qs {

// Nothing for a fraction or an integer outside ±9007199254740991 anywhere
// in the value.
std::optional<std::string> canonical_json_text(const Json& value);

}  // namespace qs
