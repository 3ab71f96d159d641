/*
 * Keeps one process-wide slot behind the hold, drop and locked-access functions, so they all meet
 * on the same object. Building an offer works on a PendingOffer the caller passes in and takes no
 * lock itself, so changing the held one belongs inside with_pending_offer.
 */
#include "wallet_link/pending_offer.h"

#include "base/never_destroyed.h"
#include "base/slot.h"
#include "base/text.h"

namespace qs::wallet_link {

namespace {

Slot<PendingOffer>& offer_slot() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<Slot<PendingOffer>> slot;
  return *slot;
}

}  // namespace

void hold_pending_offer(PendingOffer offer) { offer_slot().put(std::move(offer)); }

void drop_pending_offer() { offer_slot().clear(); }

void with_pending_offer(const std::function<void(std::optional<PendingOffer>&)>& f) { offer_slot().with(f); }

Offer make_link_offer(PendingOffer& slot, const std::string& desktop_key, int64_t now_ms) {
  const auto nonce = random_secret<32>();
  Offer offer;
  offer.v = 1;
  offer.chain = "rvn-main";
  offer.account = 0;
  offer.desktopKey = desktop_key;
  offer.name = slot.name;
  offer.xpub = slot.xpub;
  offer.firstAddress = slot.first_address;
  offer.nonce = hex_encode(std::string_view(reinterpret_cast<const char*>(nonce.data()), 32));
  offer.expires = now_ms + 60'000;
  // The slot keeps a copy of what is returned, and an earlier answer belongs to an earlier nonce,
  // so both change together.
  slot.offer = offer;
  slot.answer.reset();
  return offer;
}

}  // namespace qs::wallet_link
