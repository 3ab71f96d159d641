#pragma once
// Which linked phones' requests have run out while still undecided.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "wallet_link/wallet_link_records.h"

namespace qs::wallet_link {

// Ids of the "pending" requests whose `expires` lies strictly before `time`
// (one expiring at `time` itself is still open), in ascending id order.
std::vector<std::string> expired_pending_requests(const std::map<std::string, Req>& requests, int64_t time);

}  // namespace qs::wallet_link
