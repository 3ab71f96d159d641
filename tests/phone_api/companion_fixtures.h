#pragma once
// What the companion tests share: node answers as the call path gives
// them, a main-network chain summary, and a shop server state whose
// owner token is in force.
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "node_rpc/node_rpc.h"
#include "shop_server/server_state.h"

namespace qs::phone_api {

inline NodeAnswer answer(Json result) {
  NodeAnswer a;
  a.result = std::move(result);
  return a;
}
// With a code, the node's own error object (refused, as the call path
// marks it); without one, a failure of the call itself.
inline NodeAnswer node_error(std::optional<int64_t> code, std::string message) {
  NodeAnswer a;
  a.code = code;
  a.error = std::move(message);
  a.refused = code.has_value();
  return a;
}

inline Json main_info(bool ibd = false, const char* chain = "main") {
  return Json{{"chain", chain},           {"blocks", 10},   {"headers", 10}, {"initialblockdownload", ibd},
              {"verificationprogress", 1.0}, {"bestblockhash", std::string(64, 'a')}};
}

inline shop_server::ServerState companion_server_state() {
  shop_server::ServerState s = shop_server::empty_server_state();
  s.owner_token->set(std::string(64, 'a'));
  s.expires_at->set(now_unix() + 3600);
  return s;
}

}  // namespace qs::phone_api
