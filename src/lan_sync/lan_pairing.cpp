/*
 * Keeps the single pairing offer and takes devices through it. A hello with a valid proof adds a
 * request and gets its six-digit code; the owner's side finds that request while it waits and sets
 * a grant on it; the device's later polls then receive the grant. Proofs and codes are both MACs
 * under the offer's key, told apart by a word inside the message. Hellos and polls pass through
 * find_pair_offer, which checks store, age and proof together.
 */
#include "lan_sync/lan_pairing.h"

#include <algorithm>
#include <cstdio>

#include "base/json.h"
#include "crypto/hash.h"
#include "lan_sync/lan_records.h"
#include "records/canonical_text.h"

namespace qs::lan_sync {
namespace {

// The first test also refuses an offer whose creation lies ahead of the clock, as after the clock
// is set back. Created at 1000, an offer is live from 1000 to 601000 inclusive.
bool offer_live(const LanPairOffer& offer, int64_t now_ms) {
  return offer.created <= now_ms && now_ms - offer.created <= kPairOfferLifeMs;
}

// Works on const and mutable offers alike. The pointer leads into the requests vector, so a
// push_back may invalidate it.
template <class Offer>
auto* request_of(Offer& offer, std::string_view device_pubkey) {
  for (auto& r : offer.requests)
    if (r.device_pubkey == device_pubkey) return &r;
  // The cast gives this return the same pointer type as the one in the loop, which the deduced
  // return type requires.
  return static_cast<decltype(&offer.requests.front())>(nullptr);
}

std::optional<Hash256> pair_mac(FixedView<32> key, const Json& message) {
  const auto text = canonical_json_text(message);
  if (!text) return std::nullopt;
  return hmac_sha256(key, bytes_of(*text));
}

bool proof_holds(const LanPairOffer& offer, const PairClaim& claim) {
  // Fixes the length at 64 before the constant-time comparison, so both sides have equal size.
  if (!is_lower_hex(claim.proof, 64)) return false;
  const auto expected = pair_proof(offer.key, claim);
  return expected && const_time_equal(bytes_of(*expected), bytes_of(claim.proof));
}

}  // namespace

std::optional<std::string> pair_proof(FixedView<32> offer_key, const PairClaim& claim) {
  // The presence of a name picks the word under the MAC, so the proof of a hello does not pass as
  // that of a grant poll.
  Json message = Json::array({kPairTag, claim.device_name ? "hello" : "grant", claim.store_id, claim.device_pubkey});
  if (claim.device_name) message.push_back(*claim.device_name);
  const auto mac = pair_mac(offer_key, message);
  if (!mac) return std::nullopt;
  return hex_of(*mac);
}

std::string pairing_code(FixedView<32> offer_key, std::string_view device_pubkey) {
  const auto mac = pair_mac(offer_key, Json::array({kPairTag, "code", device_pubkey}));
  // A key text without a canonical form gives "000000" instead of an error.
  if (!mac) return six_digit_code(0);
  const auto& b = *mac;
  // Bytes 00 0F 42 6A make 1000042, which becomes "000042".
  return six_digit_code((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]});
}

std::string six_digit_code(uint32_t number) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06u", static_cast<unsigned>(number % 1000000U));
  return buf;
}

void open_pair_offer(PairOffers& offers, std::string store_id, Secret<32> key, int64_t now_ms) {
  offers.current = LanPairOffer{std::move(store_id), std::move(key), {}, now_ms};
}

const LanPairOffer* find_pair_offer(const PairOffers& offers, const PairClaim& claim, int64_t now_ms) {
  if (!offers.current) return nullptr;
  const LanPairOffer& offer = *offers.current;
  if (offer.store_id != claim.store_id || !offer_live(offer, now_ms) || !proof_holds(offer, claim)) return nullptr;
  return &offer;
}

bool pair_request_known(const LanPairOffer& offer, std::string_view device_pubkey) {
  return request_of(offer, device_pubkey) != nullptr;
}

// Saying hello again is harmless: a known device gets its first code back and takes no second
// place. The proof is checked before the key and the name, so a caller without the offer's key
// learns just "bad-offer".
std::variant<std::string, PairRefusal> pair_hello(PairOffers& offers, const PairClaim& claim, int64_t now_ms) {
  if (!claim.device_name || !find_pair_offer(offers, claim, now_ms)) return PairRefusal{"bad-offer"};
  if (!is_compressed_pubkey_hex(claim.device_pubkey)) return PairRefusal{"bad-key"};
  auto name = clean_display_name(*claim.device_name);
  if (!name) return PairRefusal{"bad-name"};
  LanPairOffer& offer = *offers.current;
  if (auto* known = request_of(offer, claim.device_pubkey)) {
    // The name may change while the owner has yet to decide; once a grant is set it stays as it
    // was.
    if (!known->grant) known->name = std::move(*name);
    return known->code;
  }
  // One device at a time: the owner compares one pair of codes.
  const bool one_waits = std::any_of(offer.requests.begin(), offer.requests.end(),
                                     [](const LanPairRequest& r) { return r.grant == nullptr; });
  // Known devices have returned above, so a waiting device can repeat its hello without being
  // refused by its own request.
  if (one_waits || offer.requests.size() >= kMaxPairRequests) return PairRefusal{"pair-full"};
  offer.requests.push_back(LanPairRequest{std::string(claim.device_pubkey), std::move(*name),
                                          pairing_code(offer.key, claim.device_pubkey), nullptr});
  return offer.requests.back().code;
}

std::variant<std::shared_ptr<const Json>, PairRefusal> pair_grant_lookup(const PairOffers& offers,
                                                                         const PairClaim& claim, int64_t now_ms) {
  if (claim.device_name) return PairRefusal{"bad-offer"};
  const LanPairOffer* offer = find_pair_offer(offers, claim, now_ms);
  if (!offer) return PairRefusal{"bad-offer"};
  const auto* request = request_of(*offer, claim.device_pubkey);
  if (!request) return PairRefusal{"bad-offer"};
  // A null pointer means still pending, which the caller must tell apart from a refusal.
  if (!request->grant) return std::shared_ptr<const Json>();
  return std::make_shared<const Json>(*request->grant);
}

std::optional<LanPairRequest> pending_pair_request(const PairOffers& offers, std::string_view device_pubkey,
                                                   int64_t now_ms) {
  if (!offers.current || !offer_live(*offers.current, now_ms)) return std::nullopt;
  // An approved request is passed over, so nothing comes back for a device that already has its
  // grant.
  for (const auto& r : offers.current->requests)
    if (r.device_pubkey == device_pubkey && !r.grant) return LanPairRequest{r.device_pubkey, r.name, r.code, nullptr};
  return std::nullopt;
}

bool set_pair_grant(PairOffers& offers, std::string_view device_pubkey, std::shared_ptr<const Json> grant) {
  if (!offers.current) return false;
  auto* request = request_of(*offers.current, device_pubkey);
  if (!request) return false;
  // A non-null grant ends this device's wait, which lets pair_hello take the next one.
  request->grant = std::move(grant);
  return true;
}

}  // namespace qs::lan_sync
