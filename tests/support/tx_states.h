#pragma once
// The states the node's wallet keeps an unmined transaction of its own in,
// as "gettransaction" then tells them: in the mempool (0 confirmations, in
// it), abandoned (0, out of it; its coins spent again there, so its bytes
// are refused), conflicted (below 0: another spend of its coins mined).
// Only the first has paid.
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "support/node_sim_env.h"

namespace qs::test {

enum class TxState { Mempool, Abandoned, Conflicted };
inline constexpr TxState kTxStates[] = {TxState::Mempool, TxState::Abandoned, TxState::Conflicted};

inline const char* tx_state_name(TxState s) {
  switch (s) {
    case TxState::Mempool: return "in the mempool";
    case TxState::Abandoned: return "abandoned";
    case TxState::Conflicted: return "conflicted";
  }
  return "";
}

inline bool tx_state_paid(TxState s) { return s == TxState::Mempool; }

// Puts the wallet's unmined transaction `txid`, in the mempool now, into
// `state`; fails the test when the node does not tell it so.
inline void put_tx_in_state(SimEnv& env, const std::string& txid, TxState state) {
  const std::string id = json_write(Json::array({txid}));
  const std::string spend_again =
      json_write(Json::array({Json{{"txid", txid}, {"mine", state == TxState::Conflicted}}}));
  if (state == TxState::Abandoned) {
    env.result("sim_evict", id);
    ASSERT_TRUE(env.result("abandontransaction", id).is_null());
  }
  if (state != TxState::Mempool) ASSERT_TRUE(env.result("sim_double_spend", spend_again).is_string());
  const Json wallet = env.result("gettransaction", id);
  ASSERT_EQ(wallet.value("confirmations", 99), state == TxState::Conflicted ? -1 : 0) << json_write(wallet);
  ASSERT_EQ(env.result("getmempoolentry", id).is_object(), state == TxState::Mempool) << tx_state_name(state);
}

}  // namespace qs::test
