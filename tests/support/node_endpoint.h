#pragma once
// How the program's call path signs in to its node and where it calls it,
// read from the endpoint the call path keeps: auth is the ".cookie" of the
// node's network folder, trimmed, when it is not blank; else
// "rpcuser:rpcpassword" of "dorod.conf"; else the failure text that names
// the cookie's path. url is "http://127.0.0.1:<rpcport>", the network's own
// port (8766 on the main network, 18766 on the test network, 18443 on
// regtest) when "dorod.conf" sets no valid port.
#include <string>

#include "base/result.h"
#include "node_rpc/node_conf_read.h"

namespace qs::test {

inline Result<std::string> node_rpc_auth() {
  const auto at = node_call_endpoint();
  if (!at->auth) return fail(at->auth_missing);
  return std::string(at->auth->begin(), at->auth->end());
}

inline std::string node_rpc_url() { return node_call_endpoint()->url; }

}  // namespace qs::test
