#include "lan_sync/lan_pairing.h"

#include <cstdio>

#include "base/json.h"
#include "crypto/hash.h"
#include "lan_sync/lan_records.h"
#include "records/canonical_text.h"

namespace qs::lan_sync {
namespace {

bool offer_live(const LanPairOffer& offer, int64_t now_ms) {
  return offer.created <= now_ms && now_ms - offer.created <= kPairOfferLifeMs;
}

template <class Offer>
auto* request_of(Offer& offer, std::string_view device_pubkey) {
  for (auto& r : offer.requests)
    if (r.device_pubkey == device_pubkey) return &r;
  return static_cast<decltype(&offer.requests.front())>(nullptr);
}

}  // namespace

std::string pairing_code(std::string_view nonce, std::string_view device_pubkey) {
  const auto text = canonical_json_text(Json::array({nonce, device_pubkey}));
  const std::string digest = hex_of(sha256(bytes_of(text.value_or(std::string()))));
  return six_digit_code(static_cast<uint32_t>(std::stoul(digest.substr(0, 8), nullptr, 16)));
}

std::string six_digit_code(uint32_t number) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06u", static_cast<unsigned>(number % 1000000U));
  return buf;
}

void open_pair_offer(PairOffers& offers, std::string store_id, std::string nonce, int64_t now_ms) {
  offers.current = LanPairOffer{std::move(store_id), std::move(nonce), {}, now_ms};
}

const LanPairOffer* find_pair_offer(const PairOffers& offers, std::string_view store_id, std::string_view nonce,
                                    int64_t now_ms) {
  if (!offers.current) return nullptr;
  const LanPairOffer& offer = *offers.current;
  if (offer.store_id != store_id || !is_lower_hex(nonce, 32) || offer.nonce != nonce || !offer_live(offer, now_ms))
    return nullptr;
  return &offer;
}

std::variant<std::string, PairRefusal> pair_hello(PairOffers& offers, std::string_view store_id,
                                                  std::string_view nonce, std::string_view device_pubkey,
                                                  std::string_view device_name, int64_t now_ms) {
  if (!find_pair_offer(offers, store_id, nonce, now_ms)) return PairRefusal{"bad-offer"};
  if (!is_compressed_pubkey_hex(device_pubkey)) return PairRefusal{"bad-key"};
  auto name = clean_display_name(device_name);
  if (!name) return PairRefusal{"bad-name"};
  LanPairOffer& offer = *offers.current;
  if (auto* known = request_of(offer, device_pubkey)) {
    if (!known->grant) known->name = std::move(*name);
    return known->code;
  }
  if (offer.requests.size() >= kMaxPairRequests) return PairRefusal{"pair-full"};
  offer.requests.push_back(
      LanPairRequest{std::string(device_pubkey), std::move(*name), pairing_code(offer.nonce, device_pubkey), nullptr});
  return offer.requests.back().code;
}

std::variant<std::shared_ptr<const Json>, PairRefusal> pair_grant_lookup(const PairOffers& offers,
                                                                         std::string_view store_id,
                                                                         std::string_view nonce,
                                                                         std::string_view device_pubkey,
                                                                         int64_t now_ms) {
  const LanPairOffer* offer = find_pair_offer(offers, store_id, nonce, now_ms);
  if (!offer) return PairRefusal{"bad-offer"};
  const auto* request = request_of(*offer, device_pubkey);
  if (!request) return PairRefusal{"bad-offer"};
  if (!request->grant) return std::shared_ptr<const Json>();
  return std::make_shared<const Json>(*request->grant);
}

std::optional<LanPairRequest> pending_pair_request(const PairOffers& offers, std::string_view device_pubkey,
                                                   int64_t now_ms) {
  if (!offers.current || !offer_live(*offers.current, now_ms)) return std::nullopt;
  for (const auto& r : offers.current->requests)
    if (r.device_pubkey == device_pubkey && !r.grant) return LanPairRequest{r.device_pubkey, r.name, r.code, nullptr};
  return std::nullopt;
}

bool set_pair_grant(PairOffers& offers, std::string_view device_pubkey, std::shared_ptr<const Json> grant) {
  if (!offers.current) return false;
  auto* request = request_of(*offers.current, device_pubkey);
  if (!request) return false;
  request->grant = std::move(grant);
  return true;
}

}  // namespace qs::lan_sync
