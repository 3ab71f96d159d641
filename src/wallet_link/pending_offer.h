#pragma once
// The one link offer waiting for a phone, in memory only: what the
// passphrase check found, the offer shown last and the phone's answer to it.
#include <cstdint>
#include <functional>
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

// The process's one pending offer. Its lock is taken after the wallet-link
// lock, and held across a wait only by the inbox's processing and the
// confirmation.
void hold_pending_offer(PendingOffer offer);  // replaces any held one
void drop_pending_offer();
// Runs f on the held offer (empty when none) under the lock: a look and a
// change that no other thread may come between.
void with_pending_offer(const std::function<void(std::optional<PendingOffer>&)>& f);

// A new nonce and expiry (now + 60 s) for the slot; the answer is dropped.
Offer make_link_offer(PendingOffer& slot, const std::string& desktop_key, int64_t now_ms);

}  // namespace qs::wallet_link
