#pragma once
// The wallet link's tests: the identity suite's node and relays, a secret
// store in memory holding the desk's link key, and a phone (the nostr-tools
// script) with a key of its own and one standing link.
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/text.h"
#include "identity_fixture.h"
#include "keystore/credential_store.h"
#include "link_phone.h"
#include "support/fake_credential_store.h"
#include "wallet_link/link_messages.h"
#include "wallet_link/link_rules.h"
#include "wallet_link/pending_offer.h"
#include "wallet_link/wallet_link_records.h"

namespace qs::wallet_link::test {

inline SecretKey filled_key(uint8_t fill) {
  std::array<uint8_t, 32> b{};
  b.fill(fill);
  return *SecretKey::from(ByteView(b.data(), 32));
}
inline std::string key_hex(const SecretKey& k) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(k.data()), 32));
}

inline constexpr const char* kPhoneAddress = "RFbpTvYwenwnxGgXFeyQ6QcSKDM4LCf9eD";
inline constexpr const char* kPayee = "RM3vsiD9NLJiDcVw3j1JJ8BkCgg1mBDAR4";

class LinkSuite : public IdentitySuite {
 protected:
  void SetUp() override {
    IdentitySuite::SetUp();
    keystore::set_credential_store_for_tests(store_);
    desk_ = *load_or_create_link_key();
    desk_pub_ = *link_public_key_hex(desk_);
    phone_pub_ = *link_public_key_hex(phone_);
    link_id_ = std::string(64, 'a');
    drop_pending_offer();
  }
  void TearDown() override {
    keystore::set_credential_store_for_tests(nullptr);
    IdentitySuite::TearDown();
  }

  // One standing link of the phone with a daily limit.
  void put_link(uint64_t daily_sats, bool revoked = false) {
    WalletLinkState state = *load_wallet_link_state(link_home());
    Link link;
    link.link_id = link_id_;
    link.phone_key = phone_pub_;
    link.phone_addresses = {kPhoneAddress};
    link.name = "내 폰";
    link.daily_sats = daily_sats;
    link.created = 1;
    link.revoked = revoked;
    state.links.push_back(link);
    ASSERT_TRUE(save_wallet_link_state(link_home(), state).ok());
  }
  WalletLinkState state() { return *load_wallet_link_state(link_home()); }

  // The body of a spend request.
  Json request_body(const std::string& id, const std::string& to, const std::string& sats, int64_t created,
                    int64_t expires) const {
    return Json{{"v", 1},       {"chain", "rvn-main"}, {"account", 0},          {"linkId", link_id_},
                {"id", id},     {"to", to},            {"sats", sats},          {"created", created},
                {"expires", expires}};
  }
  // Gift wraps the phone sends to the desk, one per {type, body, ...}.
  Json phone_sends(const Json& messages) const {
    return link_phone("send", Json{{"phoneKey", key_hex(phone_)}, {"desktopPub", desk_pub_}, {"messages", messages}});
  }
  // The desk's wraps the relay "b" received, opened by the phone.
  static Json phone_opens_published(const SecretKey& phone) {
    Json wraps = Json::array();
    for (const std::string& f : relays_->frames("b")) {
      const Json frame = Json::parse(f);
      if (frame[0] == "EVENT" && frame[1]["kind"] == 1059) wraps.push_back(frame[1]);
    }
    if (wraps.empty()) return Json::array();
    return link_phone("open", Json{{"phoneKey", key_hex(phone)}, {"wraps", wraps}});
  }

  std::shared_ptr<FakeCredentialStore> store_ = std::make_shared<FakeCredentialStore>();
  SecretKey phone_ = filled_key(0x51);
  SecretKey desk_;
  std::string desk_pub_;
  std::string phone_pub_;
  std::string link_id_;
};

}  // namespace qs::wallet_link::test
