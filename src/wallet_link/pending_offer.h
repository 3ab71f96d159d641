#pragma once
// The one link offer waiting for a phone, in memory only: what the
// passphrase check found, the offer shown last and the phone's answer to it.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "wallet_link/link_messages.h"

namespace qs::wallet_link {

struct LinkAnswer {
  std::string link_id;
  std::string phone_key;
  std::vector<std::string> phone_addresses;
};

struct PendingOffer {
  std::string xpub;
  std::string first_address;
  std::string name;
  std::optional<Offer> offer;
  std::optional<LinkAnswer> answer;
  int64_t authenticated_at = 0;  // Unix ms
};

// The slot and its lock; taken after the wallet-link lock, never held
// across a wait except by the inbox's processing and the confirmation.
struct OfferSlot {
  std::mutex lock;
  std::optional<PendingOffer> pending;
};
OfferSlot& offer_slot();

// A new nonce and expiry (now + 60 s) for the slot; the answer is dropped.
Offer make_link_offer(PendingOffer& slot, const std::string& desktop_key, int64_t now_ms);

}  // namespace qs::wallet_link
