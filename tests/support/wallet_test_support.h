#pragma once
// Running the wallet's commands as the main window does, and reading back
// what the simulated node received, in order, and the boxes the shell showed.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "platform/headless_shell.h"
#include "support/node_sim_env.h"
#include "wallet/wallet_commands.h"

namespace qs::test {

// The wallet subsystem's commands behind a shell without a display.
class WalletCommands {
 public:
  WalletCommands() : registry_(std::make_shared<Registry>()) {
    wallet::wallet_subsystem().register_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  const Registry& registry() const { return *registry_; }

  // Starts the command and answers at once; wait() on the ticket.
  InvokeTicket start(std::string_view command, Json payload = Json::object()) {
    return shell_.invoke("main", command, std::move(payload));
  }
  InvokeAnswer run(std::string_view command, Json payload = Json::object()) {
    return start(command, std::move(payload)).wait();
  }
  // The answer's value written out, or "error: <text>".
  std::string outcome(std::string_view command, Json payload = Json::object()) {
    const InvokeAnswer a = run(command, std::move(payload));
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }

 private:
  std::shared_ptr<Registry> registry_;
  HeadlessShell shell_;
};

// The message boxes the shell showed since the last take, each
// "title|text".
inline std::vector<std::string> take_dialogs(HeadlessShell& shell) {
  std::vector<std::string> out;
  for (const ShellCall& c : shell.calls())
    if (c.op == "message_dialog")
      out.push_back(c.args["title"].get<std::string>() + "|" + c.args["text"].get<std::string>());
  shell.clear_calls();
  return out;
}

// The calls the node received since the last take, each "method params"
// (passphrases show as "***"); the test's own control calls are left out.
inline std::vector<std::string> take_calls(SimEnv& env) {
  std::vector<std::string> out;
  for (const Json& c : env.result("sim_call_log", R"([{"clear":true}])")) {
    const std::string method = c["method"];
    if (!method.starts_with("sim_")) out.push_back(method + " " + json_write(c["params"]));
  }
  return out;
}

// The same, method names only.
inline std::vector<std::string> take_methods(SimEnv& env) {
  std::vector<std::string> out;
  for (const std::string& c : take_calls(env)) out.push_back(c.substr(0, c.find(' ')));
  return out;
}

using Calls = std::vector<std::string>;

// The calls with every fresh payout id (32 hexadecimal digits, after
// "<prefix>-" or alone, as a send passes it for the wallet's comment)
// written "<prefix>-ID" or "ID", for comparing the calls of a payout whose
// id is random.
inline Calls payout_ids_masked(Calls calls) {
  const auto fresh_id = [](std::string_view text) {
    if (text.size() < 32) return false;
    const std::string_view prefix = text.substr(0, text.size() - 32);
    for (char ch : text.substr(prefix.size()))
      if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    if (prefix.empty()) return true;
    if (prefix.size() < 2 || prefix.back() != '-') return false;
    for (char ch : prefix.substr(0, prefix.size() - 1))
      if (ch < 'a' || ch > 'z') return false;
    return true;
  };
  for (std::string& c : calls) {
    std::size_t open = 0;
    for (std::size_t from = 0; (open = c.find('"', from)) != std::string::npos;) {
      std::size_t close = c.find('"', open + 1);
      if (close == std::string::npos) break;
      if (fresh_id(std::string_view(c).substr(open + 1, close - open - 1))) {
        c.replace(close - 32, 32, "ID");
        close -= 30;
      }
      from = close + 1;
    }
  }
  return calls;
}

// Ten Hangul syllables: the shortest passphrase of that script accepted.
inline constexpr std::string_view kPassphrase = "가나다라마바사아자차";

// A wallet's own address, from the node.
inline std::string fresh_address(SimEnv& env) {
  return env.result("getnewaddress", R"([""])").get<std::string>();
}

// A suite whose node has an encrypted wallet (passphrase kPassphrase). Each
// test starts with the wallet locked, no faults and an empty call record.
class EncryptedWalletSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_encrypted(main_chain()); }
  // A suite of its own node: started with `options`, its wallet encrypted
  // after `before_encrypting` (coins and assets the locked wallet will hold).
  static void start_encrypted(SimNodeOptions options, const std::function<void(SimEnv&)>& before_encrypting = {}) {
    env_ = new SimEnv(std::move(options));
    if (!env_->ok) return;
    if (before_encrypting) before_encrypting(*env_);
    // The node stops itself once the wallet is encrypted.
    env_->node.call("encryptwallet", "[\"" + std::string(kPassphrase) + "\"]");
    env_->node.stop();
    env_->ok = env_->node.restart();
  }
  static void TearDownTestSuite() {
    delete env_;
    env_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(env_->ok) << env_->node.last_error() << env_->node.stderr_text();
    env_->home->point_at(env_->node.datadir());
    env_->node.clear_faults();
    env_->result("sim_wallet", R"([{"lock":true}])");
    take_calls(*env_);
  }
  // The owner's own window, opened for `seconds`; no call in the record.
  static void open_wallet(int seconds) {
    env_->result("sim_wallet", "[{\"unlock\":" + std::to_string(seconds) + "}]");
  }
  static bool wallet_locked() { return env_->result("sim_wallet")["locked"] == true; }
  static inline SimEnv* env_ = nullptr;
};

// The shared unencrypted node, with an empty call record at each start.
class PlainWalletSuite : public SimSuite {
 protected:
  void SetUp() override {
    SimSuite::SetUp();
    take_calls(*env_);
  }
};

}  // namespace qs::test
