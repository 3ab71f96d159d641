#pragma once
// The sending commands behind a shell without a display, against the
// simulated node with an encrypted wallet, and the payout journal's folder
// emptied before each test.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/gate.h"
#include "commands/registry.h"
#include "crypto/base58.h"
#include "payout/payout_journal.h"
#include "platform/headless_shell.h"
#include "sending/sending_commands.h"
#include "support/file_text.h"
#include "support/wallet_test_support.h"

namespace qs::test {

class SendCommands {
 public:
  // The sending commands, and those of `also` beside them.
  explicit SendCommands(const std::vector<Subsystem>& also = {}) : registry_(std::make_shared<Registry>()) {
    sending::register_sending_commands(*registry_);
    for (const Subsystem& s : also) s.register_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  InvokeTicket start(std::string_view command, Json payload) {
    return shell_.invoke("main", command, std::move(payload));
  }
  // The answer written out, or "error: <text>".
  std::string outcome(std::string_view command, Json payload) {
    const InvokeAnswer a = start(command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }

 private:
  std::shared_ptr<Registry> registry_;
  HeadlessShell shell_;
};

inline std::string foreign_address(std::uint8_t fill = 9) {
  return base58check_encode(kMainP2pkhVersion, Bytes(20, fill));
}

// A text as its JSON form, as the call record shows it.
inline std::string quoted(const std::string& s) { return json_write(Json(s)); }

inline std::string unconfirmed_error() { return "error: " + std::string(payout::kUnconfirmedPayoutText); }
// The journal's refusal naming the pending payment to `to` of `amount` (as
// the JSON writer writes it), made today.
inline std::string pending_error(const std::string& to, const std::string& amount) {
  return unconfirmed_error() + " (미확인 지급: 보내기 · " + to + " · " + amount + " RVN · ";
}

// An encrypted wallet holding 100 RVN and 50 units of the asset "GEM",
// locked at the start of each test, with an empty journal.
class SendSuite : public EncryptedWalletSuite {
 protected:
  static void SetUpTestSuite() {
    EncryptedWalletSuite::SetUpTestSuite();
    if (!env_ || !env_->ok) return;
    const std::string own = fresh_address(*env_);
    env_->node.receive(own, "100", 1);
    env_->result("sim_receive", R"([{"address":")" + fresh_address(*env_) +
                                    R"(","asset":"GEM","asset_amount":50,"confirmations":1}])");
    env_->result("sim_receive", R"([{"address":")" + fresh_address(*env_) +
                                    R"(","asset":"GEM!","asset_amount":1,"confirmations":1}])");
  }
  void SetUp() override {
    EncryptedWalletSuite::SetUp();
    std::error_code ec;
    std::filesystem::remove_all(payout::payout_folder(), ec);
  }
  static std::string pending_marker() {
    const std::optional<std::string> r = file_bytes(payout::payout_folder() / "send.pending");
    return r.has_value() ? (*r) : "<none>";
  }
  // How many payments to `to` the wallet has made.
  static int paid_to(const std::string& to) {
    int n = 0;
    for (const Json& e : env_->result("listtransactions", R"(["*",200,0,true])"))
      if (e.value("category", "") == "send" && e.value("address", "") == to) ++n;
    return n;
  }
};

}  // namespace qs::test
