#pragma once
// The states the node's wallet keeps an unmined transaction of its own in,
// as "gettransaction" then tells them: in the mempool (0 confirmations, in
// it), abandoned (0, out of it; its coins spent again there, so its bytes
// are refused), conflicted (below 0: another spend of its coins mined).
// Only the first has paid.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "base/json.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "support/node_sim_env.h"
#include "support/settle_window.h"
#include "support/waiting.h"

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

// Runs `work` while the node holds its next broadcast. Once the node has
// it, the same bytes go in by another call first (the node keeps the
// transaction in its mempool and its wallet), the transaction is put into
// `state`, and the held broadcast goes on: the node answers it as that state
// makes it (the txid from the mempool, -26 or -25 for the others). Answers
// the transaction's txid.
inline std::string broadcast_in_state(SimEnv& env, TxState state, const std::function<void()>& work) {
  env.node.fault("hold", "sendrawtransaction", 30);
  const int before = env.calls_of("sendrawtransaction");
  std::thread worker(work);
  wait_until([&] { return env.calls_of("sendrawtransaction") == before + 1; });
  std::string hex;
  for (const Json& c : env.result("sim_call_log"))
    if (c.value("method", "") == "sendrawtransaction") hex = c["params"][0].get<std::string>();
  const Json txid = env.result("sendrawtransaction", json_write(Json::array({hex})));
  EXPECT_TRUE(txid.is_string()) << hex;
  if (txid.is_string()) put_tx_in_state(env, txid.get<std::string>(), state);
  env.result("sim_release");
  worker.join();
  return txid.is_string() ? txid.get<std::string>() : std::string();
}

// A command's outcome ("error: <text>" or its JSON answer with `txid`) for
// bytes the node answered in `state`, as the journal of `kind` then holds
// it: sent with the txid only from the mempool, else the node's refusal
// with nothing recorded; no marker either way.
inline void expect_broadcast_outcome(std::string_view kind, const std::string& outcome, const std::string& txid,
                                     TxState state) {
  const auto done = payout::payout_done_ids(payout::payout_folder(), kind, "").value();
  if (tx_state_paid(state)) {
    EXPECT_EQ(json_parse(outcome).value_or(Json())["txid"], txid) << outcome;
    EXPECT_EQ(done.size(), 1u);
  } else {
    EXPECT_TRUE(outcome.starts_with("error: ")) << outcome;
    EXPECT_FALSE(outcome.starts_with("error: " + std::string(kSentUnknownPrefix))) << outcome;
    EXPECT_TRUE(done.empty());
  }
  EXPECT_FALSE(*payout::payout_pending(payout::payout_folder(), kind));
}

// The next broadcast is carried out and its answer lost, and the look for
// it right after misses it too: the payout's marker stays.
inline void lose_next_broadcast(SimEnv& env) {
  const std::string missing = R"("code":-5,"message":"No such mempool transaction")";
  env.node.fault("drop_after", "sendrawtransaction", 0, 1);
  env.node.fault("error", "getrawtransaction", 0, 1, missing);
  env.node.fault("error", "gettransaction", 0, 1, missing);
}

// The lost payout of `kind` (the kind's own lane) whose transaction is in
// `state`: settled paid by its txid only from the mempool; otherwise it
// waits, and once the window has passed it is taken as never sent, with
// nothing recorded as paid.
inline void expect_lost_payout_settles(std::string_view kind, const std::string& txid, TxState state) {
  const std::string any = "any";
  auto settled = payout::payout_send_ack_or_settle(any, kind);
  if (tx_state_paid(state)) {
    ASSERT_TRUE(settled && *settled) << (settled ? "none" : settled.message());
    EXPECT_EQ((*settled)->settled, "paid");
    EXPECT_EQ((*settled)->txid, std::optional<std::string>(txid));
    return;
  }
  ASSERT_FALSE(settled);
  EXPECT_EQ(settled.error_kind(), ErrorKind::PayoutUnconfirmed) << settled.message();
  SettleWindowPassed window;
  pass_settle_window(payout::payout_folder() / (std::string(kind) + ".pending"), window);
  settled = payout::payout_send_ack_or_settle(any, kind);
  ASSERT_TRUE(settled && *settled) << (settled ? "none" : settled.message());
  EXPECT_EQ((*settled)->settled, "aborted");
  EXPECT_TRUE(payout::payout_done_ids(payout::payout_folder(), kind, "").value().empty());
  EXPECT_FALSE(*payout::payout_pending(payout::payout_folder(), kind));
}

}  // namespace qs::test
