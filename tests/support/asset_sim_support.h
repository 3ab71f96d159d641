#pragma once
// The asset commands behind a shell without a display, against a simulated
// node whose encrypted wallet holds RVN for the burns, the qualifier #KYC
// and the reissuable assets GEM and ORE with their owner tokens.
#include <gtest/gtest.h>

#include <utime.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_issue.h"
#include "assets/assets_commands.h"
#include "assets/issue_unknown.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "home/paths.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "support/wallet_test_support.h"

namespace qs::assets::test_support {

using test::Calls;
using test::kPassphrase;
using test::take_calls;

inline const std::string kUnlock = R"(walletpassphrase ["***",30])";
inline constexpr const char* kNoRight = R"(\{"owner_token":null,"owner_pinned":null,"txid":"[0-9a-f]{64}"\})";

class AssetCommands {
 public:
  AssetCommands() : registry_(std::make_shared<Registry>()) {
    assets_subsystem().register_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  const Registry& registry() const { return *registry_; }
  InvokeTicket start(std::string_view command, Json payload) {
    return shell_.invoke("main", command, std::move(payload));
  }
  std::string outcome(std::string_view command, Json payload) {
    const InvokeAnswer a = shell_.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }

 private:
  std::shared_ptr<Registry> registry_;
  HeadlessShell shell_;
};

inline int count_of(const Calls& calls, std::string_view method) {
  int n = 0;
  for (const auto& c : calls)
    if (c.substr(0, c.find(' ')) == method) ++n;
  return n;
}

// The methods of `calls`, leaving out the reads by which a mint looks at
// each wallet transaction not yet mined (gettransaction, then
// decoderawtransaction): how many there are depends on what the wallet
// holds unmined.
inline std::vector<std::string> mint_methods(const Calls& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) {
    std::string m = c.substr(0, c.find(' '));
    if (m == "decoderawtransaction" && !out.empty() && out.back() == "gettransaction") {
      out.pop_back();
      continue;
    }
    out.push_back(std::move(m));
  }
  return out;
}
// `methods` with that look before each call of `mint`.
inline std::vector<std::string> with_mint_look(const std::vector<std::string>& methods, std::string_view mint) {
  std::vector<std::string> out;
  for (const std::string& m : methods) {
    if (m == mint) out.insert(out.end(), {"getbestblockhash", "listsinceblock"});
    out.push_back(m);
  }
  return out;
}

// A wallet with RVN for the burns, the qualifier #KYC and the reissuable
// asset GEM (with its owner token), locked at the start of each test.
class AssetSimSuite : public test::EncryptedWalletSuite {
 protected:
  static void SetUpTestSuite() {
    EncryptedWalletSuite::SetUpTestSuite();
    if (!env_ || !env_->ok) return;
    env_->node.receive(test::fresh_address(*env_), "30000", 1);
    open_wallet(600);
    env_->result("issuequalifierasset", R"(["#KYC",1])");
    env_->result("issue", R"(["GEM",100,"","",0,true,false,""])");
    env_->result("issue", R"(["ORE",100,"","",0,true,false,""])");
    env_->node.generate(1);
  }
  void SetUp() override {
    EncryptedWalletSuite::SetUp();
    set_issue_unknown_clock_for_tests([this] { return now_; });
    std::filesystem::remove(app_home_dir() / "issue_unknown.json");
    std::filesystem::remove(app_home_dir() / "reissue_unknown.json");
    std::filesystem::remove_all(payout::payout_folder());
  }
  void TearDown() override { set_issue_unknown_clock_for_tests(nullptr); }
  static void fault(const std::string& method, const std::string& kind, const std::string& extra = "") {
    env_->result("sim_fault", R"([{"method":")" + method + R"(","kind":")" + kind + "\"" + extra + "}]");
  }
  // The journal's marker of a mint of `name` whose answer was lost, as if
  // written `seconds` ago.
  static void age_mint_marker(const std::string& name, std::int64_t seconds) {
    const auto path = payout::payout_folder() / ("mint." + hex_encode(name) + ".pending");
    const std::time_t then = std::time(nullptr) - seconds;
    struct utimbuf times {
      then, then
    };
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
  }
  // The wallet's transactions that make or reissue `name`.
  static std::set<std::string> mints_of(const std::string& name) {
    std::set<std::string> out;
    const Json listed = env_->result("listsinceblock");
    for (const Json& e : listed["asset_transactions"])
      if (e["asset_name"] == name && (e["asset_type"] == "new_asset" || e["asset_type"] == "reissue_asset"))
        out.insert(e["txid"].get<std::string>());
    return out;
  }
  static bool mint_pending_for(const std::string& name) {
    return std::filesystem::exists(payout::payout_folder() / ("mint." + hex_encode(name) + ".pending"));
  }
  std::int64_t now_ = now_unix();
  AssetCommands c_;
};

}  // namespace qs::assets::test_support
