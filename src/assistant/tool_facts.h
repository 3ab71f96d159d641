#pragma once
// The narrow facts a tool's raw data becomes before the model or the day
// summary sees it: a fixed list of number and boolean keys per tool, a few
// derived members, and never a name, an address or free text.
#include <string_view>

#include "base/json_fwd.h"

namespace qs::assistant {

// {"status", the tool's kept keys, its extras}; {"status":"no_data"} for
// raw data that says so or leaves nothing usable. Never fails.
Json shape_tool_facts(std::string_view name, const Json& raw, const Json& args);

// One entry of the recent transactions: category, amount, confirmations,
// time.
Json summarize_transaction(const Json& entry);

}  // namespace qs::assistant
