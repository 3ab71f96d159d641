#pragma once
// Read-only questions to the node wallet about one address, asked before
// sending to it or showing it: one node call each, nothing changed.
#include <string>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::wallet {

// {valid, is_mine} from "validateaddress"; each true only when the node's
// member is the boolean true. The address is sent as given.
Result<Json> validate_address_is_mine(const std::string& address);

// {known, count, last_time, last_amount, label} over the wallet's 200 newest
// entries ("listtransactions" ["*", 200, 0, true]) of category "send" to the
// address (compared byte for byte).
Result<Json> address_send_history(const std::string& address);
// The same summary from a "listtransactions" answer.
Json send_history_of(const Json& entries, const std::string& address);

}  // namespace qs::wallet
