// The cards of the owner's names, the phone wallet link and the artist
// profile in the browser against the real core: what the page shows is what
// the commands answer.
#include "browser_flows.h"
#include "keystore/credential_store.h"
#include "support/fake_credential_store.h"
#include "wallet_link/link_messages.h"

namespace qs::test {
namespace {

constexpr const char* kLinkPass = "correct horse";

// The desk's link key in memory for the test, not in the desktop's store.
struct LinkKeyInMemory {
  LinkKeyInMemory() { keystore::set_credential_store_for_tests(std::make_shared<FakeCredentialStore>()); }
  ~LinkKeyInMemory() { keystore::set_credential_store_for_tests(nullptr); }
};

using BrowserWalletLink = BrowserFlows;
TEST_F(BrowserWalletLink, NamesOfferAndArtistKeyAsTheCoreAnswers) {
  const LinkKeyInMemory store;
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_NO_FATAL_FAILURE(encrypt_and_fund(kLinkPass, "5"));
  const InvokeAnswer status = ask("identity_status", Json::object());
  ASSERT_FALSE(status.is_error()) << status.error;
  const InvokeAnswer wrong = ask("wallet_link_offer", Json{{"passphrase", "not the passphrase"}, {"name", ""}});
  ASSERT_TRUE(wrong.is_error());
  const InvokeAnswer artist = ask("artist_pubkey", Json::object());

  const Json seen = run_flow("wallet_link.mjs", {json_write(Json{{"passphrase", kLinkPass}})});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["pathRows"], 6);
  EXPECT_EQ(seen["firstPath"], "m/44'/175'/0'/0/*");
  EXPECT_EQ(seen["nowName"], status.value["now"]["pubkey"].is_null() ? Json("없음") : status.value["now"]["pubkey"]);
  EXPECT_EQ(seen["advice"], status.value["advice"]);
  EXPECT_TRUE(page_shows(seen["offerWrong"], wrong.error));
  // The offer the page drew carries this desk's link key and the wallet's
  // first address, under the name typed.
  const Json& offer = seen["offer"];
  EXPECT_EQ(offer["desktopKey"], *wallet_link::link_public_key_hex(*wallet_link::load_or_create_link_key()));
  EXPECT_EQ(offer["name"], "가게 컴퓨터");
  EXPECT_EQ(offer["chain"], "rvn-main");
  EXPECT_TRUE(offer["xpub"].get<std::string>().starts_with("xpub"));
  auto first = node_rpc("validateaddress", Json::array({offer["firstAddress"]}));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ((*first)["hdkeypath"], "m/44'/175'/0'/0/0");
  EXPECT_TRUE(seen["stage"].get<std::string>().starts_with("폰 지갑으로 QR 을 읽어 주세요.")) << seen["stage"];
  EXPECT_EQ(seen["againRefused"], "인증한 지 5분이 지났어요. 다시 인증해 주세요.");
  EXPECT_EQ(seen["artist"], artist.is_error() ? Json(artist.error) : artist.value["pubkey"]);
}

}  // namespace
}  // namespace qs::test
