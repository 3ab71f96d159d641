/*
 * Takes a phone from offer to stored link, and changes a link's daily limit later. The wallet
 * passphrase is checked first, then an offer is held in the single pending slot; once the slot
 * also carries the phone's answer, the owner's confirmation turns it into a Link in the saved
 * state and empties the slot. The wallet_link_ functions are the entry points: they take the
 * wallet-link lock, then the slot's where needed, and read the clock. confirm_link and
 * set_link_limit take home and time as arguments and rely on their caller for locking.
 */
#include "wallet_link/link_offer.h"

#include <algorithm>
#include <mutex>

#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "crypto/base58.h"
#include "crypto/bip32.h"
#include "crypto/hash.h"
#include "sales/sales_account.h"
#include "wallet/wallet_session.h"
#include "wallet_link/link_rules.h"

namespace qs::wallet_link {

namespace {

constexpr std::string_view kWalletNotOpenedText =
    "지갑을 열지 못했어요. 암호가 설정된 12단어 지갑인지, 노드가 켜져 있는지 확인해 주세요.";
constexpr std::string_view kAddressNotOursText =
    "이 지갑의 받는 주소를 확인하지 못해 연결하지 않았어요. 12단어(BIP44)로 만든 지갑에서만 연결할 수 있어요.";
constexpr std::string_view kBadLimitText =
    "하루 한도는 0보다 큰 RVN 수로 적어 주세요. 제한을 두지 않으려면 「한도 없음」을 고르세요.";
constexpr std::string_view kNoOfferText = "연결 QR 이 없어요.";
// 21,000,000,000 RVN at 100,000,000 sats each, which also fits a signed 64-bit integer.
constexpr uint64_t kMaxDailySats = 2'100'000'000'000'000'000ULL;
// 1,000 RVN, used when the owner leaves the limit blank while confirming.
constexpr uint64_t kDefaultDailySats = 100'000'000'000ULL;
// How long one passphrase check lets further offers be made.
constexpr int64_t kReauthMs = 300'000;
// Extra time after the offer's expiry in which the owner can still confirm an answer.
constexpr int64_t kConfirmGraceMs = 300'000;

// Zero is refused like unreadable text, so a limit that passes here is at least one sat.
std::optional<uint64_t> limit_of(const std::string& text) {
  const auto sats = parse_rvn_amount(text);
  if (!sats || *sats == 0 || *sats > kMaxDailySats) return std::nullopt;
  return sats;
}

bool blank(std::string_view s) { return trim_unicode_ws(s).empty(); }

}  // namespace

BOOST_DESCRIBE_STRUCT(LinkConfirmed, (), (linkId, dailySats))
const RecordForm<LinkConfirmed>& record_form(Tag<LinkConfirmed>) {
  static const RecordForm<LinkConfirmed> form = described_form<LinkConfirmed>("LinkConfirmed");
  return form;
}

// Reads the 78 bytes of a BIP32 public key by position: version 0 to 3, depth 4, parent
// fingerprint 5 to 8, child number 9 to 12, chain code 13 to 44, key 45 to 77. Depth 3 with
// hardened child 0 fits m/44'/175'/0', but the bytes cannot show the two upper levels;
// check_link_wallet asks the node about those. An index from the hardened range is refused,
// because a public key cannot derive hardened children.
std::optional<std::string> address_from_account_xpub(std::string_view xpub, uint32_t index) {
  if (index >= kBip32Hardened) return std::nullopt;
  const auto raw = base58check_decode(xpub, 128);
  if (!raw || raw->size() != 78) return std::nullopt;
  const Bytes& b = *raw;
  const uint32_t version = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  const uint32_t child = (uint32_t(b[9]) << 24) | (uint32_t(b[10]) << 16) | (uint32_t(b[11]) << 8) | b[12];
  if (version != kXpubVersion || b[4] != 3 || child != kBip32Hardened) return std::nullopt;
  ExtendedPublicKey account;
  account.depth = 3;
  account.child_number = child;
  std::copy(b.begin() + 5, b.begin() + 9, account.parent_fingerprint.begin());
  std::copy(b.begin() + 13, b.begin() + 45, account.chain_code.begin());
  std::copy(b.begin() + 45, b.begin() + 78, account.key.begin());
  if (!ec_pubkey_valid(ByteView(account.key.data(), account.key.size()))) return std::nullopt;
  // Child 0 is the external chain, the branch for receiving addresses; the index is applied below
  // it.
  const auto receiving = bip32_child(account, 0);
  if (!receiving) return std::nullopt;
  const auto key = bip32_child(*receiving, index);
  if (!key) return std::nullopt;
  const Hash160 h = hash160(ByteView(key->key.data(), key->key.size()));
  return base58check_encode(kMainP2pkhVersion, ByteView(h.data(), h.size()));
}

// The passphrase is spent by this call whether it succeeds or not, so a caller that needs the
// wallet again must ask for it again.
Result<LinkWallet> check_link_wallet(wallet::Passphrase& passphrase) {
  Result<std::string> xpub = fail("");
  {
    // One wallet flow from its first question to its relock.
    wallet::WalletSession session;
    // Assigned inside the block but declared outside it, so the session ends before the address is
    // derived and the node is asked about it.
    xpub = sales::account_xpub_from_wallet(session, passphrase, 0);
  }
  passphrase.wipe();
  if (!xpub) return fail(std::string(kWalletNotOpenedText));
  const auto address = address_from_account_xpub(*xpub, 0);
  if (!address) return fail(std::string(kWalletNotOpenedText));
  auto reply = sales::sales_account_rpc("validateaddress", Json::array({*address}));
  if (!reply || !reply->is_object()) return fail(std::string(kAddressNotOursText));
  const Json& r = *reply;
  const bool valid = r.contains("isvalid") && r["isvalid"] == true;
  const bool mine = r.contains("ismine") && r["ismine"] == true;
  // Only a path that is present and different refuses the wallet; a reply without a path string is
  // judged on isvalid and ismine alone.
  const bool path_ok = !r.contains("hdkeypath") || !r["hdkeypath"].is_string() ||
                       r["hdkeypath"].get_ref<const std::string&>() == "m/44'/175'/0'/0/0";
  if (!valid || !mine || !path_ok) return fail(std::string(kAddressNotOursText));
  return LinkWallet{std::move(*xpub), *address};
}

// The lock is held from the wallet check until the offer is in the slot, which also meets the
// precondition of load_or_create_link_key.
Result<Offer> wallet_link_offer(wallet::Passphrase& passphrase, const std::string& name) {
  std::lock_guard lock(wallet_link_lock());
  auto checked = check_link_wallet(passphrase);
  if (!checked) return std::move(checked).take_error();
  auto key = load_or_create_link_key();
  if (!key) return std::move(key).take_error();
  auto desk = link_public_key_hex(*key);
  if (!desk) return std::move(desk).take_error();
  PendingOffer fresh;
  fresh.xpub = checked->xpub;
  fresh.first_address = checked->first_address;
  fresh.name = clean_link_name(name, "데스크탑 지갑");
  // Set once the passphrase has passed, so the time spent unlocking does not count against the
  // reuse window.
  fresh.authenticated_at = link_now_ms();
  // The offer has to be made before the next line moves `fresh` into the slot.
  Offer offer = make_link_offer(fresh, *desk, link_now_ms());
  hold_pending_offer(std::move(fresh));
  return offer;
}

// Makes a new offer from the held wallet data without asking for the passphrase. An age of 299,999
// ms still passes and 300,000 does not; an empty slot gets the same answer as an old one.
Result<Offer> wallet_link_offer_again() {
  std::lock_guard lock(wallet_link_lock());
  auto key = load_or_create_link_key();
  if (!key) return std::move(key).take_error();
  auto desk = link_public_key_hex(*key);
  if (!desk) return std::move(desk).take_error();
  Result<Offer> out = fail("인증한 지 5분이 지났어요. 다시 인증해 주세요.");
  with_pending_offer([&](std::optional<PendingOffer>& held) {
    const int64_t now = link_now_ms();
    if (held && now - held->authenticated_at < kReauthMs) out = make_link_offer(*held, *desk, now);
  });
  return out;
}

Result<LinkConfirmed> confirm_link(const std::filesystem::path& home, const PendingOffer& slot,
                                   const std::string& daily_rvn, const std::string& phone_name, int64_t now_ms) {
  if (!slot.offer) return fail(std::string(kNoOfferText));
  if (!slot.answer) return fail("폰의 응답을 아직 받지 못했어요.");
  // An offer expiring at 1,000,000 can be confirmed up to and including 1,300,000.
  if (now_ms > slot.offer->expires + kConfirmGraceMs) return fail("시간이 지났어요. QR 을 새로 만들어 주세요.");
  const auto limit = blank(daily_rvn) ? std::optional<uint64_t>(kDefaultDailySats) : limit_of(daily_rvn);
  if (!limit) return fail(std::string(kBadLimitText));
  auto state = load_wallet_link_state(home);
  if (!state) return std::move(state).take_error();
  const LinkAnswer& answer = *slot.answer;
  // Revoked links count here too, so an id that was once linked cannot be added a second time.
  if (std::any_of(state->links.begin(), state->links.end(), [&](const Link& l) { return l.link_id == answer.link_id; }))
    return fail("이미 연결된 폰이에요.");
  // The phone's revoke can arrive before the link exists. It blocks the link only if the stored
  // phone key is the one that answered, so a revoke by another key under this id has no effect.
  if (const auto orphan = state->orphan_revokes.find(answer.link_id);
      orphan != state->orphan_revokes.end() && orphan->second.first == answer.phone_key)
    return fail("폰에서 연결을 취소했어요. 연결하지 않았어요. 처음부터 다시 해 주세요.");
  Link link;
  link.link_id = answer.link_id;
  link.phone_key = answer.phone_key;
  link.phone_addresses = answer.phone_addresses;
  link.name = clean_link_name(phone_name, "내 폰");
  link.daily_sats = *limit;
  link.created = now_ms;
  state->links.push_back(std::move(link));
  // Milliseconds to seconds: 1,700,000,000,123 becomes 1,700,000,000. A value already set is left
  // alone, so adding a second phone does not move it forward.
  if (state->last_fetch == 0) state->last_fetch = now_ms / 1000;
  if (Status saved = save_wallet_link_state(home, *state); !saved) return std::move(saved).take_error();
  return LinkConfirmed{answer.link_id, std::to_string(*limit)};
}

Result<LinkConfirmed> wallet_link_confirm(const std::string& daily_rvn, const std::string& phone_name) {
  std::lock_guard lock(wallet_link_lock());
  Result<LinkConfirmed> confirmed = fail(std::string(kNoOfferText));
  // The slot is emptied only after the link was saved; on failure the offer and answer stay, and
  // the owner can correct the limit and try again.
  with_pending_offer([&](std::optional<PendingOffer>& held) {
    if (!held) return;
    confirmed = confirm_link(link_home(), *held, daily_rvn, phone_name, link_now_ms());
    if (confirmed) held.reset();
  });
  return confirmed;
}

// Unlike confirming, blank text gets no default here. Spends already recorded are untouched, so
// they count against the new limit.
Result<LinkOverview> set_link_limit(const std::filesystem::path& home, const std::string& link_id,
                                    const std::string& daily_rvn, int64_t now_ms) {
  const auto limit = limit_of(daily_rvn);
  if (!limit) return fail(std::string(kBadLimitText));
  auto state = load_wallet_link_state(home);
  if (!state) return std::move(state).take_error();
  const auto link = std::find_if(state->links.begin(), state->links.end(),
                                 [&](const Link& l) { return l.link_id == link_id && !l.revoked; });
  if (link == state->links.end()) return fail("이미 끊었거나 없는 연결이에요.");
  link->daily_sats = *limit;
  if (Status saved = save_wallet_link_state(home, *state); !saved) return std::move(saved).take_error();
  return link_overview_of(*state, now_ms);
}

Result<LinkOverview> wallet_link_set_limit(const std::string& link_id, const std::string& daily_rvn,
                                           wallet::Passphrase& passphrase) {
  std::lock_guard lock(wallet_link_lock());
  // Checked before the wallet is unlocked for nothing. This exit wipes the passphrase itself
  // because check_link_wallet, which otherwise does so, is not reached.
  if (!limit_of(daily_rvn)) {
    passphrase.wipe();
    return fail(std::string(kBadLimitText));
  }
  auto checked = check_link_wallet(passphrase);
  if (!checked) return std::move(checked).take_error();
  return set_link_limit(link_home(), link_id, daily_rvn, link_now_ms());
}

}  // namespace qs::wallet_link
