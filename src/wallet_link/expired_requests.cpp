/*
 * Collects the ids in one pass over a sorted map, which gives their order, and changes no request
 * itself.
 */
#include "wallet_link/expired_requests.h"

namespace qs::wallet_link {

std::vector<std::string> expired_pending_requests(const std::map<std::string, Req>& requests, int64_t time) {
  std::vector<std::string> out;
  for (const auto& [id, req] : requests)
    if (req.status == "pending" && req.expires < time) out.push_back(id);
  return out;
}

}  // namespace qs::wallet_link
