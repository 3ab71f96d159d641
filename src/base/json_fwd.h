#pragma once
// The JSON value's name without its definition, for headers that only pass
// values around; the full header stays in the files that build or read them.
#include <nlohmann/json_fwd.hpp>

namespace qs {

using Json = nlohmann::ordered_json;

}  // namespace qs
