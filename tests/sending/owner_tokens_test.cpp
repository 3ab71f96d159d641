// Owner-token transfers: the typed confirmation, the holding and address
// checks before the wallet, and the node's reply read as a txid or "".
#include "sending/payout_sends.h"
#include "sending/wallet_sends.h"
#include "sending_test_support.h"

namespace qs::sending {
namespace {

using qs::test::Calls;
using qs::test::foreign_address;
using qs::test::kPassphrase;
using qs::test::quoted;
using qs::test::take_calls;
using qs::test::unconfirmed_error;

// Runs transfer_ownership and move_owner_token as commands and compares both the answer text and
// the exact list of node calls behind it. The tests share the suite's node and wallet through
// env_, and take_calls empties the recorded list as it returns it, so calls made during setup must
// be drained before a command is checked. The first test covers refusals that must leave the
// wallet locked. The second lets transfers through and follows the owner-token.pending marker,
// which one unsettled transfer leaves behind and which then stops the other command.
class OwnerTokens : public qs::test::SendSuite {};

TEST_F(OwnerTokens, RefusalsComeBeforeTheWallet) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(30);
  const std::string own = qs::test::fresh_address(*env_);
  take_calls(*env_);
  auto transfer = [&](std::string asset, std::string typed, std::string addr) {
    return Json{{"asset", asset}, {"toAddress", addr}, {"typed", typed}, {"passphrase", kPassphrase}};
  };
  auto move = [&](std::string asset, std::string confirm, std::string addr) {
    return Json{{"asset", asset}, {"confirmName", confirm}, {"toAddress", addr}, {"passphrase", kPassphrase}};
  };
  const std::string check_to = "validateaddress [" + quoted(to) + "]";
  // The expected calls pin the order of the checks. transfer_ownership looks at the name, then the
  // typed text, and only then asks the node about the address; move_owner_token goes through name,
  // confirmation, holdings and address. Trimming differs too: " GEM! " is no owner token for
  // transfer_ownership, which trims only the typed text, while move_owner_token trims the name and
  // gets as far as the confirmation.
  struct Case {
    std::string command;
    Json args;
    std::string answer;
    Calls calls;
  } cases[] = {
      {"transfer_ownership", transfer("GEM", "GEM", to), "error: " + std::string(kOnlyOwnerTokensText), {}},
      {"transfer_ownership", transfer("", "", to), "error: " + std::string(kOnlyOwnerTokensText), {}},
      {"transfer_ownership", transfer("GEM!", "GEM", to), "error: 확인을 위해 GEM! 를 그대로 입력하세요.", {}},
      {"transfer_ownership", transfer(" GEM! ", "GEM", to), "error: " + std::string(kOnlyOwnerTokensText), {}},
      {"transfer_ownership", transfer("GEM!", "GEM!", "bad"), "error: 받는 주소가 올바르지 않습니다.",
       {R"(validateaddress ["bad"])"}},
      {"transfer_ownership", transfer("GEM!", " GEM!\n", own), "error: " + std::string(kOwnWalletAddressText),
       {"validateaddress [" + quoted(own) + "]"}},
      {"move_owner_token", move("GEM", "GEM", to), "error: " + std::string(kNotOwnerTokenText), {}},
      {"move_owner_token", move(" GEM! ", "GEM", to), "error: 확인이 맞지 않습니다. 옮기려면 「GEM!」 을 글자 그대로 적어 주세요.",
       {}},
      {"move_owner_token", move("OTHER!", "OTHER!", to), "error: 이 컴퓨터 지갑에 「OTHER!」 이 없습니다.",
       {"listmyassets []"}},
      {"move_owner_token", move("GEM!", "GEM!", "bad"), "error: 받는 주소가 올바르지 않습니다.",
       {"listmyassets []", R"(validateaddress ["bad"])"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(json_write(k.args));
    EXPECT_EQ(c.outcome(k.command, k.args), k.answer);
    EXPECT_EQ(take_calls(*env_), k.calls);
  }
  EXPECT_TRUE(wallet_locked());
}

// The two transfers differ in their seventh parameter; a reply that is not
// an array of a text may hide the transfer: the next move waits until it is
// settled.
TEST_F(OwnerTokens, TransfersSendOneUnitInsideTheWindow) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(31);
  const std::string own = qs::test::fresh_address(*env_);
  take_calls(*env_);
  env_->node.fault("result", "transfer", 0, 1, R"("result":{"txid":"x"})");
  EXPECT_EQ(c.outcome("transfer_ownership",
                      Json{{"asset", "GEM!"}, {"toAddress", to}, {"typed", "GEM! "}, {"passphrase", kPassphrase}}),
            "error: " + std::string(kNoTransferTxidText));
  // walletlock closes the list although the transfer's reply was unusable, so the unlocked window
  // ends on this failure too. There is no listmyassets call here, which is why a token the wallet
  // lacks gets as far as the node further down.
  EXPECT_EQ(take_calls(*env_), (Calls{"validateaddress [" + quoted(to) + "]", "getwalletinfo []",
                                      R"(walletpassphrase ["***",30])",
                                      R"(transfer ["GEM!",1,)" + quoted(to) + R"(,"",0,""])", "walletlock []"}));
  EXPECT_TRUE(std::filesystem::exists(payout::payout_folder() / "owner-token.pending"));
  EXPECT_TRUE(
      c.outcome("move_owner_token",
                Json{{"asset", "GEM!"}, {"confirmName", "GEM!"}, {"toAddress", own}, {"passphrase", kPassphrase}})
          .starts_with(unconfirmed_error()));
  // Removing the marker by hand takes the place of settling; left in place it would refuse the
  // move below as well.
  std::filesystem::remove(payout::payout_folder() / "owner-token.pending");
  take_calls(*env_);
  // Moving to an address of this wallet is allowed, the name trimmed.
  const std::string moved = c.outcome(
      "move_owner_token", Json{{"asset", " GEM! "}, {"confirmName", "GEM!"}, {"toAddress", own}, {"passphrase", kPassphrase}});
  // The answer is a JSON text: 64 hex digits of txid plus two quotes make 66.
  EXPECT_EQ(moved.size(), 66u) << moved;
  EXPECT_EQ(take_calls(*env_), (Calls{"listmyassets []", "validateaddress [" + quoted(own) + "]", "getwalletinfo []",
                                      R"(walletpassphrase ["***",30])",
                                      R"(transfer ["GEM!",1,)" + quoted(own) + R"(,"",0,"",""])", "walletlock []"}));
  EXPECT_TRUE(wallet_locked());
  // A node refusal is answered as it is, and frees the kind.
  const std::string again = c.outcome("transfer_ownership", Json{{"asset", "NOPE!"}, {"toAddress", to}, {"typed", "NOPE!"},
                                                                 {"passphrase", kPassphrase}});
  EXPECT_TRUE(again.starts_with("error: transfer: ")) << again;
  // The node's refusal means that nothing was sent, so the marker goes, whereas the unreadable
  // reply above had to keep it.
  EXPECT_FALSE(std::filesystem::exists(payout::payout_folder() / "owner-token.pending"));
}

}  // namespace
}  // namespace qs::sending
