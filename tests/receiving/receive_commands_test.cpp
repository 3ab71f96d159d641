// The receive commands against the simulated node: handing out addresses
// (reuse by HD index), saving an address's QR code, and payment request
// codes; each checked through its command entry.
#include <gtest/gtest.h>

#include <fstream>

#include "crypto/base58.h"
#include "receiving/qr_svg.h"
#include "receiving/receive_address.h"
#include "receiving/receiving_commands.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "wallet/address_checks.h"
#include "support/wallet_test_support.h"

namespace qs::receiving {
namespace {

using test::Calls;
using test::parse;
using test::take_calls;

std::string foreign_address() { return base58check_encode(kMainP2pkhVersion, Bytes(20, 9)); }
std::string json_text(const std::string& s) { return json_write(Json(s)); }

class ReceiveCommands : public test::PlainWalletSuite {
 protected:
  ReceiveCommands() {
    receiving_subsystem().register_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  void SetUp() override {
    test::PlainWalletSuite::SetUp();
    // Earlier tests' unpaid receive addresses are paid, so none is reused.
    for (const Json& e : env_->result("listreceivedbyaddress", "[0,true]"))
      if (e["label"] == kReceiveLabel && e["txids"].empty()) env_->node.receive(e["address"], "0.1", 0);
    take_calls(*env_);
  }
  InvokeAnswer run(std::string_view command, Json payload) {
    return shell_.invoke("main", command, std::move(payload)).wait();
  }
  std::string outcome(std::string_view command, Json payload) {
    const InvokeAnswer a = run(command, std::move(payload));
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  std::uint64_t hd_index(const std::string& address) {
    return wallet::address_ownership_kind(env_->result("validateaddress", "[" + json_text(address) + "]")).index.value();
  }

  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  HeadlessShell shell_;
};

TEST_F(ReceiveCommands, ReusesTheUnpaidAddressWithTheHighestIndex) {
  // A new address, then the same one while it stays unpaid.
  const Json first = run("receive_address", Json::object()).value;
  ASSERT_EQ(first["reused"], false) << first;
  EXPECT_EQ(first["mine"], true);
  EXPECT_EQ(outcome("receive_address", Json{{"fresh", nullptr}}),
            R"({"address":)" + json_text(first["address"]) + R"(,"reused":true,"mine":true})");

  // Five fresh ones; the newest gets paid (unconfirmed), so the one before
  // it is the highest unpaid index whatever the byte order says.
  std::vector<std::string> made;
  for (int i = 0; i < 5; ++i) {
    const Json a = run("receive_address", Json{{"fresh", true}}).value;
    ASSERT_EQ(a["reused"], false) << a;
    made.push_back(a["address"]);
  }
  for (std::size_t i = 1; i < made.size(); ++i) EXPECT_GT(hd_index(made[i]), hd_index(made[i - 1]));
  env_->node.receive(made.back(), "0.1", 0);
  take_calls(*env_);
  EXPECT_EQ(outcome("receive_address", Json::object()),
            R"({"address":)" + json_text(made[3]) + R"(,"reused":true,"mine":true})");
  // One listing and one check per candidate (the first address and four
  // of the five); no new address.
  const Calls calls = take_calls(*env_);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "listreceivedbyaddress [0,true]");
  EXPECT_EQ(calls.size(), 6u);
  for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_TRUE(calls[i].starts_with("validateaddress [")) << calls[i];
}

TEST_F(ReceiveCommands, ImportedKeyCountsAsIndexZero) {
  Bytes key(32, 0x42);
  key.push_back(0x01);  // compressed
  env_->node.call("importprivkey", "[" + json_text(base58check_encode(128, key)) + ",\"qs-receive\",false]");
  // The only unpaid labelled address: handed out again, without an index.
  const Json imported = run("receive_address", Json::object()).value;
  ASSERT_EQ(imported["reused"], true) << imported;
  const Json facts = env_->result("validateaddress", "[" + json_text(imported["address"]) + "]");
  EXPECT_EQ(facts["ismine"], true);
  EXPECT_FALSE(facts.contains("hdkeypath"));
  // An HD receive address past index 0 beats it (index 0 would tie with it).
  run("receive_address", Json{{"fresh", true}});
  const Json hd = run("receive_address", Json{{"fresh", true}}).value;
  EXPECT_EQ(outcome("receive_address", Json::object()),
            R"({"address":)" + json_text(hd["address"]) + R"(,"reused":true,"mine":true})");
}

TEST_F(ReceiveCommands, SkipsAddressesTheNodeDoesNotConfirm) {
  const std::string change = env_->result("getrawchangeaddress").get<std::string>();
  const std::string row_of_change = R"({"address":)" + json_text(change) + R"(,"label":"qs-receive","amount":0,"txids":[]})";
  const std::string row_of_foreign =
      R"({"address":)" + json_text(foreign_address()) + R"(,"label":"qs-receive","amount":0,"txids":[]})";
  env_->node.fault("result", "listreceivedbyaddress", 0, 1, R"("result":[)" + row_of_change + "," + row_of_foreign + "]");
  take_calls(*env_);
  const Json a = run("receive_address", Json::object()).value;
  EXPECT_EQ(a["reused"], false) << a;
  EXPECT_NE(a["address"], change);
  const Calls calls = take_calls(*env_);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[3], R"(getnewaddress ["qs-receive"])");

  // A failed listing only means a new address.
  env_->node.fault("error", "listreceivedbyaddress", 0, 1, R"("code":-1,"message":"busy")");
  EXPECT_EQ(run("receive_address", Json::object()).value["reused"], false);
}

TEST_F(ReceiveCommands, NewAddressAnswers) {
  // A trailing line feed is trimmed before the check.
  const std::string made = env_->result("getnewaddress", R"(["qs-receive"])").get<std::string>();
  env_->node.fault("result", "getnewaddress", 0, 1, R"("result":)" + json_text(made + "\n"));
  EXPECT_EQ(outcome("receive_address", Json{{"fresh", true}}),
            R"({"address":)" + json_text(made) + R"(,"reused":false,"mine":true})");
  env_->node.fault("result", "getnewaddress", 0, 1, R"("result":"  ")");
  EXPECT_EQ(outcome("receive_address", Json{{"fresh", true}}), "error: 주소를 만들지 못했습니다.");
  // The node hands out an address that is not ours, or one of the wallet's
  // change chain.
  env_->node.fault("result", "getnewaddress", 0, 1, R"("result":)" + json_text(foreign_address()));
  EXPECT_EQ(outcome("receive_address", Json{{"fresh", true}}), "error: " + std::string(wallet::kNotReceiveAddressText));
  const std::string change = env_->result("getrawchangeaddress").get<std::string>();
  env_->node.fault("result", "getnewaddress", 0, 1, R"("result":)" + json_text(change));
  EXPECT_EQ(outcome("receive_address", Json{{"fresh", true}}), "error: " + std::string(wallet::kNotReceiveAddressText));
  env_->node.fault("error", "getnewaddress", 0, 1, R"("code":-12,"message":"Keypool ran out")");
  EXPECT_EQ(outcome("receive_address", Json{{"fresh", true}}), "error: getnewaddress: Keypool ran out");
  EXPECT_NE(outcome("receive_address", Json{{"fresh", "yes"}}).find("`fresh`"), std::string::npos);
}

TEST_F(ReceiveCommands, QrSavedOnlyForOurReceiveAddresses) {
  test::TempDir dir("qs-receive-qr");
  const std::string own = test::fresh_address(*env_);
  const std::string change = env_->result("getrawchangeaddress").get<std::string>();
  // The address is judged first: a foreign one with a bad path gets the
  // address message, and nothing is written.
  for (const std::string& refused : {foreign_address(), change}) {
    EXPECT_EQ(outcome("receive_qr_save", Json{{"address", refused}, {"path", "\t"}}),
              "error: " + std::string(wallet::kNotReceiveAddressText));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  const std::string chosen = (dir / "qr").string();
  EXPECT_EQ(outcome("receive_qr_save", Json{{"address", " " + own + " "}, {"path", chosen}}),
            R"({"path":)" + json_text(chosen + ".svg") + "}");
  std::ifstream in(chosen + ".svg");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *qr_svg_text(own));
  EXPECT_EQ(outcome("receive_qr_save", Json{{"address", own}, {"path", chosen}}),
            "error: " + std::string(kNameTakenText));
  EXPECT_EQ(outcome("receive_qr_save", Json{{"address", own}, {"path", chosen + ".svg"}}),
            R"({"path":)" + json_text(chosen + ".svg") + "}");
  EXPECT_EQ(outcome("receive_qr_save", Json{{"address", own}, {"path", " "}}),
            "error: " + std::string(kPickPlaceAgainText));
  const std::string answer =
      outcome("receive_qr_save", Json{{"address", own}, {"path", (dir / "qr.svg" / "inner.svg").string()}});
  EXPECT_TRUE(answer.starts_with("error: 저장하지 못했습니다: ")) << answer;
}

TEST_F(ReceiveCommands, PaymentRequestCodes) {
  const std::string own = test::fresh_address(*env_);
  const Json a = run("recv_qr", Json{{"address", "  " + own + "\n"}, {"amount", 1.5}, {"label", "가게 1"}}).value;
  const std::string uri = "raven:" + own + "?amount=1.5&label=%EA%B0%80%EA%B2%8C%201";
  EXPECT_EQ(a["address"], own);
  EXPECT_EQ(a["uri"], uri);
  EXPECT_EQ(a["svg"], *qr_svg_text(uri));
  EXPECT_EQ(a["mine"], true);
  EXPECT_EQ(a["watching"], false);
  std::vector<std::string> keys;
  for (const auto& [k, v] : a.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"address", "uri", "svg", "mine", "watching"}));

  const std::string watched = base58check_encode(kMainP2pkhVersion, Bytes(20, 11));
  env_->node.call("importaddress", "[" + json_text(watched) + ",\"\",false]");
  struct Case {
    std::string address;
    Json amount;
    const char* mine_watching;  // or the error
  } cases[] = {
      {foreign_address(), nullptr, "false false"},
      {watched, 2, "false true"},
      {"not an address", nullptr, "error: 올바른 레이븐 주소가 아닙니다."},
      {"   ", nullptr, "error: 올바른 레이븐 주소가 아닙니다."},
  };
  for (const auto& c : cases) {
    const InvokeAnswer r = run("recv_qr", Json{{"address", c.address}, {"amount", c.amount}});
    const std::string got = r.is_error() ? "error: " + r.error
                                         : std::string(r.value["mine"] == true ? "true" : "false") + " " +
                                               (r.value["watching"] == true ? "true" : "false");
    EXPECT_EQ(got, c.mine_watching) << c.address;
  }
  // The amount goes into the link in whole satoshi, as the wallets that
  // scan it read amounts: no float noise, no ninth decimal.
  const std::pair<Json, std::string> amounts[] = {
      {0.1 + 0.2, "?amount=0.3"},
      {1.123456789, "?amount=1.12345679"},
      {0.000000004, ""},
      {1e-8, "?amount=0.00000001"},
      {-2.5, ""},
      {nullptr, ""},
  };
  for (const auto& [amount, tail] : amounts)
    EXPECT_EQ(run("recv_qr", Json{{"address", own}, {"amount", amount}}).value["uri"], "raven:" + own + tail) << amount;

  // Arguments are read before the node is asked.
  take_calls(*env_);
  EXPECT_NE(outcome("recv_qr", Json{{"address", own}, {"amount", 1e21}}).find("`amount`"), std::string::npos);
  EXPECT_NE(outcome("recv_qr", Json{{"address", own}, {"amount", "1.5"}}).find("`amount`"), std::string::npos);
  EXPECT_NE(outcome("recv_qr", Json{{"address", own}, {"label", 3}}).find("`label`"), std::string::npos);
  EXPECT_TRUE(take_calls(*env_).empty());
}

}  // namespace
}  // namespace qs::receiving
