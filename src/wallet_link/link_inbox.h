#pragma once
// The desktop's inbox of phone messages: spend requests judged and kept as
// pending or refused with their replies, answers to the waiting offer,
// revocations by phones; then expiry, the replies queued again until a
// relay took them, and pruning. No money moves here.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "crypto/secure.h"
#include "wallet_link/link_outbox.h"
#include "wallet_link/link_overview.h"
#include "wallet_link/pending_offer.h"

namespace qs::wallet_link {

// Opens and handles `events`, saves the state and gives the replies to
// publish. `offer` is the waiting offer (its lock held by the caller) or
// null.
Result<std::vector<OutgoingLinkMessage>> process_link_inbox(const std::filesystem::path& home,
                                                            const SecretKey& link_key, const std::vector<Json>& events,
                                                            int64_t now_ms, PendingOffer* offer);

// The offer as the owner sees it while it waits: nothing without an offer
// (or, once answered, without a readable state), else its stage.
std::optional<OfferView> offer_view(const PendingOffer* offer, const WalletLinkState* state);

// The command: fetch, process, publish the replies, answer the overview.
Result<InboxOverview> wallet_link_inbox();

}  // namespace qs::wallet_link
