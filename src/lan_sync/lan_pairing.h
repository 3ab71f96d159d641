#pragma once
// The one pairing offer at a time, in memory only: the devices that said
// hello under it, each with its six-digit pairing code, and the grant the
// owner's approval leaves for each. The caller holds the service's offers
// lock around every call.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_fwd.h"

namespace qs::lan_sync {

inline constexpr int64_t kPairOfferLifeMs = 600000;
inline constexpr size_t kMaxPairRequests = 8;

struct LanPairRequest {
  std::string device_pubkey;
  std::string name;
  std::string code;
  std::shared_ptr<const Json> grant;  // none until approved
};

struct LanPairOffer {
  std::string store_id;
  std::string nonce;
  std::vector<LanPairRequest> requests;
  int64_t created = 0;
};

struct PairOffers {
  std::optional<LanPairOffer> current;
};

// SHA-256 of the canonical [nonce, key], its first 8 hex digits modulo a
// million, six digits.
std::string pairing_code(std::string_view nonce, std::string_view device_pubkey);
// The number modulo a million as six digits (42 is "000042").
std::string six_digit_code(uint32_t number);

void open_pair_offer(PairOffers& offers, std::string store_id, std::string nonce, int64_t now_ms);
const LanPairOffer* find_pair_offer(const PairOffers& offers, std::string_view store_id, std::string_view nonce,
                                    int64_t now_ms);
// The code, or "bad-offer", "bad-key", "bad-name", "pair-full".
struct PairRefusal {
  std::string code;
};
std::variant<std::string, PairRefusal> pair_hello(PairOffers& offers, std::string_view store_id,
                                                  std::string_view nonce, std::string_view device_pubkey,
                                                  std::string_view device_name, int64_t now_ms);
// The grant, none while pending, or "bad-offer".
std::variant<std::shared_ptr<const Json>, PairRefusal> pair_grant_lookup(const PairOffers& offers,
                                                                         std::string_view store_id,
                                                                         std::string_view nonce,
                                                                         std::string_view device_pubkey,
                                                                         int64_t now_ms);
// The waiting request of this key in a live offer (grant left out).
std::optional<LanPairRequest> pending_pair_request(const PairOffers& offers, std::string_view device_pubkey,
                                                   int64_t now_ms);
bool set_pair_grant(PairOffers& offers, std::string_view device_pubkey, std::shared_ptr<const Json> grant);

}  // namespace qs::lan_sync
