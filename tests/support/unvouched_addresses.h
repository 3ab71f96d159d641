#pragma once
// What a node's "getnewaddress" may answer that no road may hand out or
// use: for the tests of every road that asks the node for a new address.
#include <string>
#include <utility>
#include <vector>

#include "crypto/base58.h"

namespace qs::test {

// What a node's "getnewaddress" may answer that must never reach a
// customer, from `own`, a fresh address of the node's wallet: nothing, and
// the same key written for the chains the node is not on (test and regtest
// share their version bytes).
inline std::vector<std::pair<std::string, std::string>> unvouched_addresses(const std::string& own, bool node_on_main) {
  const Bytes decoded = base58check_decode(own).value_or(Bytes(21));
  const ByteView key(decoded.data() + 1, decoded.size() - 1);
  std::vector<std::pair<std::string, std::string>> out{{"empty", ""}, {"blank", "  "}};
  if (node_on_main) {
    out.emplace_back("a test-chain key address", base58check_encode(111, key));
    out.emplace_back("a test-chain script address", base58check_encode(196, key));
  } else {
    out.emplace_back("a main key address", base58check_encode(kMainP2pkhVersion, key));
    out.emplace_back("a main script address", base58check_encode(kMainP2shVersion, key));
  }
  return out;
}

}  // namespace qs::test
