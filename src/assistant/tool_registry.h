#pragma once
// The assistant's tools as the model sees them: the fixed list of tool
// names and the definition record that describes each one.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace qs::assistant {

// Every list of tools follows this order.
inline constexpr std::array<std::string_view, 18> kToolNames = {
    "wallet_balance", "recent_transactions", "rvn_price_krw",  "shop_sales",     "shop_orders",   "node_status",
    "backup_status",  "fee_status",          "chain_overview", "security_rank",  "node_reach",    "settings_status",
    "groupbuy_status", "prepare_send",       "open_screen",    "prepare_promo",  "prepare_node",  "prepare_setting",
};

// Tool results are cut to this size.
inline constexpr int64_t kToolResultMax = 4096;

// True for the five tools that only propose an action in the interface.
bool is_prepare_tool(std::string_view name);

// The definition record of one tool: {name, args (a JSON Schema object: type,
// properties, required, additionalProperties false), max_result_bytes,
// prepare_only}. `screens` are the screen ids that open_screen accepts.
// A name outside the table still gets a record, without arguments.
Json tool_spec(std::string_view name, const std::vector<std::string>& screens);

// The definition records of all 18 tools, in table order.
std::array<Json, 18> agent_tool_definitions(const std::vector<std::string>& screens);

// The screen ids of the capabilities document: the keys of its `screens`
// object in document order; nothing when the text does not parse or has no
// such object.
std::vector<std::string> screen_ids_of(std::string_view capabilities_document);

}  // namespace qs::assistant
