#pragma once
// The wallet session as the node's call record shows it: each flow asks
// getwalletinfo, then spends on a wallet it found open (or is refused), or
// opens a window (walletpassphrase), spends at most once and relocks. No
// other flow's call may fall inside a window.
#include <set>
#include <string>

#include "support/wallet_test_support.h"

namespace qs::test {

// The calls that spend (`spends`) or touch the wallet's lock, in order.
inline Calls session_calls(const Calls& calls, const std::set<std::string>& spends) {
  Calls out;
  for (const std::string& c : calls) {
    const std::string method = c.substr(0, c.find(' '));
    if (method == "getwalletinfo" || method == "walletpassphrase" || method == "walletlock" || spends.count(method))
      out.push_back(method);
  }
  return out;
}

// What broke the rule, or "".
inline std::string windows_broken(const Calls& seq, const std::set<std::string>& spends) {
  std::size_t i = 0;
  while (i < seq.size()) {
    if (seq[i] != "getwalletinfo") return "flow starts with " + seq[i] + " at " + std::to_string(i);
    ++i;
    if (i < seq.size() && seq[i] == "walletpassphrase") {
      ++i;
      if (i < seq.size() && spends.count(seq[i])) ++i;
      if (i >= seq.size() || seq[i] != "walletlock") return "window opened and not closed at " + std::to_string(i);
      ++i;
    } else if (i < seq.size() && spends.count(seq[i])) {
      ++i;
    }
  }
  return "";
}

}  // namespace qs::test
