// A payment whose answer is lost, on every path the owner pays by: it is
// never sent again, nothing else of its kind goes out meanwhile, and
// send_ack settles it from the node's wallet by the one transaction that is
// exactly it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>

#include "crypto/transaction_id.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "sending_test_support.h"
#include "shop/shop_commands.h"
#include "support/killed_payout.h"
#include "wallet/wallet_commands.h"

namespace qs::sending {
namespace {

using qs::test::foreign_address;
using qs::test::kPassphrase;

// The owner's paying commands of three subsystems behind one shell.
struct PayCommands : qs::test::SendCommands {
  PayCommands() : SendCommands({wallet::wallet_subsystem(), shop::shop_subsystem()}) {}
};

// One way of paying `to`: the command, its arguments and the journal kind.
struct Path {
  std::string name;
  std::string kind;
  std::function<std::pair<std::string, Json>(const std::string& to, double amount, const std::string& id)> call;
};

class LostAnswers : public qs::test::SendSuite {
 protected:
  static void SetUpTestSuite() {
    SendSuite::SetUpTestSuite();
    if (!env_ || !env_->ok) return;
    // An address of the wallet holding coins of its own, for send_from.
    from_ = new std::string(qs::test::fresh_address(*env_));
    env_->node.receive(*from_, "40", 1);
  }
  static void TearDownTestSuite() {
    delete from_;
    from_ = nullptr;
    SendSuite::TearDownTestSuite();
  }
  static inline std::string* from_ = nullptr;

  std::vector<Path> paths() const {
    const std::string from = *from_;
    const std::string fee_to = foreign_address(99);
    return {
        {"send_rvn", "send",
         [](const std::string& to, double amount, const std::string& id) {
           return std::pair{std::string("send_rvn"), Json{{"toAddress", to}, {"amount", amount}, {"requestId", id}}};
         }},
        {"send_asset", "send",
         [](const std::string& to, double amount, const std::string& id) {
           return std::pair{std::string("send_asset"),
                            Json{{"asset", "GEM"}, {"qty", amount}, {"toAddress", to}, {"requestId", id}}};
         }},
        {"send_from", "send",
         [from](const std::string& to, double amount, const std::string& id) {
           return std::pair{std::string("send_from"),
                            Json{{"from", from}, {"to", to}, {"amount", amount}, {"requestId", id}}};
         }},
        {"pay_order", "order",
         [fee_to](const std::string& to, double amount, const std::string& id) {
           return std::pair{std::string("pay_order"), Json{{"shopAddress", to},
                                                           {"total", amount},
                                                           {"feeRate", 0.01},
                                                           {"feeAddress", fee_to},
                                                           {"requestId", id}}};
         }},
    };
  }

  // The wallet's payments to `to` (RVN, or the asset's), by txid.
  static std::set<std::string> payments_to(const std::string& to) {
    std::set<std::string> out;
    const Json listed = env_->result("listsinceblock");
    for (const char* list : {"transactions", "asset_transactions"})
      for (const Json& e : listed[list])
        if (e.value("category", "") == "send" && (e.value("address", "") == to || e.value("destination", "") == to))
          out.insert(e["txid"].get<std::string>());
    return out;
  }

  // Dates the kind's marker `seconds` back, as if written that long ago.
  static void age_marker(const std::string& kind, std::int64_t seconds) {
    const std::string path = (payout::payout_folder() / (kind + ".pending")).string();
    const std::time_t then = std::time(nullptr) - seconds;
    const utimbuf times{then, then};
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
  }

  static std::string ack(PayCommands& c, const std::string& id, const std::string& kind) {
    return c.outcome("send_ack", Json{{"requestId", id}, {"kind", kind}});
  }
};

// The answer as JSON, or the error text as a JSON text.
Json parsed(const std::string& outcome) { return json_parse(outcome).value_or(Json(outcome)); }

Json with_pass(Json args) {
  args["passphrase"] = kPassphrase;
  return args;
}

// Held answer (the node paid) and dropped request (it never saw it), for
// each path: the repeat is refused naming the payment, another payout of
// the kind waits, and send_ack settles it paid with the node's own txid or,
// once the window is over, as never sent.
TEST_F(LostAnswers, EveryPathPaysAtMostOnceAndSettles) {
  PayCommands c;
  int n = 0;
  for (const Path& path : paths()) {
    for (const std::string fault : {"drop_after", "drop"}) {
      SCOPED_TRACE(path.name + " " + fault);
      std::filesystem::remove_all(payout::payout_folder());
      const std::string to = foreign_address(static_cast<std::uint8_t>(30 + n));
      const std::string id = "lost-" + std::to_string(n++);
      auto [command, args] = path.call(to, 1, id);
      const bool paid = fault == "drop_after";
      const std::string method = command == "send_rvn"     ? "sendtoaddress"
                                 : command == "send_asset" ? "transfer"
                                 : command == "send_from"  ? "sendfromaddress"
                                                           : "sendmany";
      env_->node.fault(fault, method, 0, 1);
      const std::string lost = c.outcome(command, with_pass(args));
      env_->node.clear_faults();
      ASSERT_TRUE(lost.starts_with("error: " + std::string(kSentUnknownPrefix))) << lost;
      const std::set<std::string> made = payments_to(to);
      ASSERT_EQ(made.size(), paid ? 1u : 0u);

      // The same request, and a new one of the kind by any path: none goes out.
      const std::string pending_text = "error: " + std::string(payout::kUnconfirmedPayoutText);
      EXPECT_TRUE(c.outcome(command, with_pass(args)).starts_with(pending_text));
      EXPECT_EQ(c.start(command, with_pass(args)).wait().error_kind, ErrorKind::PayoutUnconfirmed);
      for (const Path& other : paths()) {
        if (other.kind != path.kind) continue;
        auto [other_command, other_args] = other.call(to, 1, id + "-next");
        EXPECT_TRUE(c.outcome(other_command, with_pass(other_args)).starts_with(pending_text)) << other.name;
      }
      EXPECT_EQ(payments_to(to), made);

      const std::string settled = ack(c, id, path.kind);
      if (paid) {
        const Json s = parsed(settled);
        ASSERT_TRUE(s.is_object()) << settled;
        EXPECT_EQ(s["settled"], "paid");
        EXPECT_EQ(s["id"], id);
        EXPECT_EQ(s["txid"], *made.begin());
        // Recorded: the same request answers that txid and pays nothing.
        const std::string again = c.outcome(command, with_pass(args));
        EXPECT_NE(again.find(*made.begin()), std::string::npos) << again;
      } else {
        // Not in the wallet yet: it waits, naming the payment, until the
        // window is over; then it is taken as never sent.
        EXPECT_TRUE(settled.starts_with(pending_text)) << settled;
        EXPECT_EQ(c.start("send_ack", Json{{"requestId", id}, {"kind", path.kind}}).wait().error_kind,
                  ErrorKind::PayoutUnconfirmed);
        age_marker(path.kind, payout::kPayoutSettleSeconds + 1);
        const Json s = parsed(ack(c, id, path.kind));
        EXPECT_EQ(s["settled"], "aborted") << json_write(s);
        EXPECT_EQ(s["say"], payout::kPendingAbortedText);
      }
      EXPECT_EQ(payments_to(to).size(), paid ? 1u : 0u) << "paid at most once";
      // The kind is free again.
      auto [next_command, next_args] = path.call(to, 1, id + "-after");
      const std::string next = c.outcome(next_command, with_pass(next_args));
      EXPECT_FALSE(next.starts_with("error: ")) << next;
      ack(c, id + "-after", path.kind);
    }
  }
}

// A payment of the same amount to the same address by another path, made
// just before the lost one, is no answer for it: each is held by its own
// record, whatever its kind.
TEST_F(LostAnswers, AnotherPaymentNeverSettlesALostOne) {
  PayCommands c;
  std::filesystem::remove_all(payout::payout_folder());
  const std::string to = foreign_address(60);
  const std::string sent_from =
      c.outcome("send_from", with_pass(Json{{"from", *from_}, {"to", to}, {"amount", 0.5}, {"requestId", "first"}}));
  ASSERT_FALSE(sent_from.starts_with("error: ")) << sent_from;
  // And an order of the same total to the same address, with no fee: a
  // payout of another kind.
  const std::string order = c.outcome(
      "pay_order", with_pass(Json{{"shopAddress", to}, {"total", 0.5}, {"feeRate", 0.02}, {"feeAddress", ""}}));
  ASSERT_FALSE(order.starts_with("error: ")) << order;
  ASSERT_EQ(payments_to(to).size(), 2u);

  env_->node.fault("drop", "sendtoaddress", 0, 1);
  const std::string lost =
      c.outcome("send_rvn", with_pass(Json{{"toAddress", to}, {"amount", 0.5}, {"requestId", "dropped"}}));
  ASSERT_TRUE(lost.starts_with("error: " + std::string(kSentUnknownPrefix))) << lost;
  EXPECT_TRUE(ack(c, "dropped", "send").starts_with("error: " + std::string(payout::kUnconfirmedPayoutText)));
  age_marker("send", payout::kPayoutSettleSeconds + 1);
  EXPECT_EQ((parsed(ack(c, "dropped", "send")))["settled"], "aborted");
  EXPECT_EQ(payments_to(to).size(), 2u);
}

// The issue of a lost send paid by someone else: the request never reached
// the node, and the owner paid the same amount to the same address with
// another wallet tool. That payment is not the lost one (it carries no
// payout id as its comment): the lost one waits, then is taken as never
// sent. With the answer held instead, the node's payment carrying the id is
// found beside the other one.
TEST_F(LostAnswers, OnlyThePaymentCarryingItsIdSettlesIt) {
  PayCommands c;
  struct Case {
    std::string command, kind, method;
    std::function<Json(const std::string& to, const std::string& id)> args;
    std::function<Json(const std::string& to)> outside;
  } cases[] = {
      {"send_rvn", "send", "sendtoaddress",
       [](const std::string& to, const std::string& id) {
         return Json{{"toAddress", to}, {"amount", 0.44}, {"requestId", id}};
       },
       [](const std::string& to) {
         return Json::array({to, 0.44});
       }},
      {"pay_order", "order", "sendmany",
       [](const std::string& to, const std::string& id) {
         return Json{{"shopAddress", to}, {"total", 0.44}, {"feeRate", 0.02}, {"feeAddress", ""}, {"requestId", id}};
       },
       [](const std::string& to) {
         return Json::array({"", Json{{to, 0.44}}});
       }},
  };
  int n = 0;
  for (const Case& k : cases) {
    for (const std::string fault : {"drop", "drop_after"}) {
      SCOPED_TRACE(k.command + " " + fault);
      std::filesystem::remove_all(payout::payout_folder());
      const std::string to = foreign_address(static_cast<std::uint8_t>(80 + n));
      const std::string id = "other-" + std::to_string(n++);
      env_->node.fault(fault, k.method, 0, 1);
      const std::string lost = c.outcome(k.command, with_pass(k.args(to, id)));
      env_->node.clear_faults();
      ASSERT_TRUE(lost.starts_with("error: " + std::string(kSentUnknownPrefix))) << lost;
      const std::set<std::string> ours = payments_to(to);
      ASSERT_EQ(ours.size(), fault == "drop" ? 0u : 1u);
      open_wallet(600);
      const std::string outside = env_->result(k.method, json_write(k.outside(to))).get<std::string>();
      ASSERT_EQ(payments_to(to).size(), ours.size() + 1);

      const std::string settled = ack(c, id, k.kind);
      if (fault == "drop") {
        EXPECT_TRUE(settled.starts_with("error: " + std::string(payout::kUnconfirmedPayoutText))) << settled;
        age_marker(k.kind, payout::kPayoutSettleSeconds + 1);
        EXPECT_EQ(parsed(ack(c, id, k.kind))["settled"], "aborted");
      } else {
        const Json s = parsed(settled);
        EXPECT_EQ(s["settled"], "paid") << settled;
        EXPECT_EQ(s["txid"], *ours.begin());
        EXPECT_NE(s["txid"], outside);
      }
    }
  }
}

// The process was killed between its send and the answer: its marker and
// the node's payment are all that is left; send_ack in the next run
// settles it from the wallet, and the same request is not paid again.
TEST_F(LostAnswers, KilledBetweenSendAndAnswer) {
  PayCommands c;
  std::filesystem::remove_all(payout::payout_folder());
  const std::string to = foreign_address(65);
  const Json args{{"toAddress", to}, {"amount", 0.7}, {"requestId", "killed"}};
  const std::string body = R"(["rvn",")" + to + R"(",0.7,null])";
  test::begin_payout_then_killed(std::string("send"), "killed", body);
  if (HasFatalFailure()) return;
  open_wallet(600);
  // As the program sends it: the payout id as the wallet's comment.
  const std::string txid = env_->result("sendtoaddress", json_write(Json::array({to, 0.7, "killed", "", false})));
  EXPECT_TRUE(
      c.outcome("send_rvn", with_pass(args)).starts_with("error: " + std::string(payout::kUnconfirmedPayoutText)));
  const Json s = parsed(ack(c, "killed", "send"));
  EXPECT_EQ(s["settled"], "paid") << json_write(s);
  EXPECT_EQ(s["txid"], txid);
  EXPECT_EQ(c.outcome("send_rvn", with_pass(args)), json_write(Json(txid)));
  EXPECT_EQ(payments_to(to).size(), 1u);
}

// The other kinds are settled the same way from the records their flows
// write: a sale's delivery by the transfer it made, a linked phone's
// signed payment by the txid its record holds from before the broadcast
// (the wallet's other payment of the same outputs is not it).
TEST_F(LostAnswers, SaleAndWalletLinkEntriesSettle) {
  PayCommands c;
  std::filesystem::remove_all(payout::payout_folder());
  open_wallet(600);
  const std::string buyer = foreign_address(70);
  const std::string phone_to = foreign_address(71);
  // The linked phone's payment, signed before its record is opened (when
  // its turn comes: the sale's transfer spends coins too).
  auto signed_payment = [&] {
    const Json raw = env_->result("createrawtransaction", "[[],{\"" + phone_to + "\":0.12}]");
    const Json funded = env_->result("fundrawtransaction", "[" + json_write(raw) + "]");
    const Json signed_tx = env_->result("signrawtransaction", "[" + json_write(funded["hex"]) + "]");
    EXPECT_EQ(signed_tx["complete"], true) << signed_tx;
    return signed_tx.value("hex", "");
  };
  struct Case {
    std::string kind, id, body, method, params;
    std::string address;
    bool signed_tx;
  } cases[] = {
      {"sale", std::string(64, 'a') + "-0",
       R"(["RSHOP",")" + std::string(64, 'a') + R"(",0,1.5,"GEM",3.0,")" + buyer + R"("])", "transfer",
       R"(["GEM",3,")" + buyer + R"("])", buyer, false},
      {"wallet-link", "link-req-1", "link|L1|" + phone_to + "|12000000|fp", "sendrawtransaction", "", phone_to, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind);
    const std::string hex = k.signed_tx ? signed_payment() : "";
    const std::string signed_txid = k.signed_tx ? transaction_id(hex).value_or("") : "";
    auto begun = payout::payout_journal_begin(payout::payout_folder(), k.kind, k.id, k.body, {}, signed_txid);
    ASSERT_TRUE(begun && !begun->already_paid()) << (begun ? "" : begun.message());
    // The flow's call reached the node; its answer never came back.
    env_->result(k.method, k.signed_tx ? "[" + json_write(Json(hex)) + "]" : k.params);
    if (k.signed_tx) {
      // Another payment of the same outputs, the wallet's too.
      ASSERT_TRUE(env_->result("sendtoaddress", R"([")" + phone_to + R"(",0.12])").is_string());
    }
    const std::set<std::string> made = payments_to(k.address);
    ASSERT_EQ(made.size(), k.signed_tx ? 2u : 1u);
    const std::string paid = k.signed_tx ? signed_txid : *made.begin();
    ASSERT_TRUE(made.count(paid));
    const Json s = parsed(ack(c, "anything", k.kind));
    ASSERT_TRUE(s.is_object()) << json_write(s);
    EXPECT_EQ(s["settled"], "paid");
    EXPECT_EQ(s["kind"], k.kind);
    EXPECT_EQ(s["id"], k.id);
    EXPECT_EQ(s["txid"], paid);
    auto done = payout::payout_done_lookup(payout::payout_folder(), k.kind, k.id, k.body);
    ASSERT_TRUE(done && done->has_value());
    EXPECT_EQ(**done, paid);
    EXPECT_EQ(ack(c, "anything", k.kind), "error: " + std::string(payout::kNothingPendingText));
  }
}

}  // namespace
}  // namespace qs::sending
