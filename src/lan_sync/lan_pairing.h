#pragma once
// The one pairing offer at a time, in memory only: the devices that said
// hello under it, each with its six-digit pairing code, and the grant the
// owner's approval leaves for each. The caller holds the service's offers
// lock around every call.
//
// The offer's key is shown in the QR only and never travels: the shop's
// Wi-Fi carries plain HTTP, so a hello or grant poll proves it holds the key
// with a MAC over what it says, and one that does not is no request of the
// offer at all.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_fwd.h"
#include "crypto/secure.h"

namespace qs::lan_sync {

inline constexpr int64_t kPairOfferLifeMs = 600000;
// Devices one offer may take, approved ones included; it takes them one at
// a time: a second device waits until the first is approved.
inline constexpr size_t kMaxPairRequests = 8;

struct LanPairRequest {
  std::string device_pubkey;
  std::string name;
  std::string code;
  std::shared_ptr<const Json> grant;  // none until approved
};

struct LanPairOffer {
  std::string store_id;
  Secret<32> key;
  std::vector<LanPairRequest> requests;
  int64_t created = 0;
};

struct PairOffers {
  std::optional<LanPairOffer> current;
};

// What a hello (with its name) or a grant poll (without) says, with the
// device's proof over it: 64 lower-case hex digits of `pair_proof`.
struct PairClaim {
  std::string_view store_id;
  std::string_view device_pubkey;
  std::optional<std::string_view> device_name;
  std::string_view proof;
};

// HMAC-SHA256 under the offer's key of the canonical [tag, "hello",
// storeId, devicePubKey, deviceName] (a grant poll: [tag, "grant", storeId,
// devicePubKey]), as hex; nothing when a text has no canonical form.
std::optional<std::string> pair_proof(FixedView<32> offer_key, const PairClaim& claim);
// HMAC-SHA256 under the offer's key of the canonical [tag, "code",
// devicePubKey]: its first four bytes, big-endian, as six digits.
std::string pairing_code(FixedView<32> offer_key, std::string_view device_pubkey);
// The number modulo a million as six digits (42 is "000042").
std::string six_digit_code(uint32_t number);

void open_pair_offer(PairOffers& offers, std::string store_id, Secret<32> key, int64_t now_ms);
// The live offer of this store whose key the claim's proof was made with.
const LanPairOffer* find_pair_offer(const PairOffers& offers, const PairClaim& claim, int64_t now_ms);
// Whether the offer holds a request of this key.
bool pair_request_known(const LanPairOffer& offer, std::string_view device_pubkey);
// The code, or "bad-offer" (no live offer, or a proof not made with its
// key), "bad-key", "bad-name", "pair-full" (another device waits for the
// owner, or the offer took its most).
struct PairRefusal {
  std::string code;
};
std::variant<std::string, PairRefusal> pair_hello(PairOffers& offers, const PairClaim& claim, int64_t now_ms);
// The grant, none while pending, or "bad-offer".
std::variant<std::shared_ptr<const Json>, PairRefusal> pair_grant_lookup(const PairOffers& offers,
                                                                         const PairClaim& claim, int64_t now_ms);
// The waiting request of this key in a live offer (grant left out).
std::optional<LanPairRequest> pending_pair_request(const PairOffers& offers, std::string_view device_pubkey,
                                                   int64_t now_ms);
bool set_pair_grant(PairOffers& offers, std::string_view device_pubkey, std::shared_ptr<const Json> grant);

}  // namespace qs::lan_sync
