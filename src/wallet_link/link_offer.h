#pragma once
// Linking a phone: the offer the phone scans (after the wallet passphrase
// proves this is the 12-word BIP44 wallet), the owner's confirmation with a
// daily limit, and later changes of that limit.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "wallet/wallet_flow.h"
#include "wallet_link/link_messages.h"
#include "wallet_link/link_overview.h"
#include "wallet_link/pending_offer.h"

namespace qs::wallet_link {

// m/44'/175'/0'/0/<index> of an account-0 xpub, as a main-network address.
std::optional<std::string> address_from_account_xpub(std::string_view xpub, uint32_t index);

struct LinkWallet {
  std::string xpub;
  std::string first_address;
};
// Unlocks the node wallet with the passphrase just long enough to read the
// account key (locked again after, whatever happened), then asks the node
// that the first address is its own on the standard path.
Result<LinkWallet> check_link_wallet(wallet::Passphrase& passphrase);

Result<Offer> wallet_link_offer(wallet::Passphrase& passphrase, const std::string& name);
Result<Offer> wallet_link_offer_again();

struct LinkConfirmed {
  std::string linkId;
  std::string dailySats;
};
const RecordForm<LinkConfirmed>& record_form(Tag<LinkConfirmed>);
// Runs with the slot's lock held; the slot is emptied by the caller on
// success.
Result<LinkConfirmed> confirm_link(const std::filesystem::path& home, const PendingOffer& slot,
                                   const std::string& daily_rvn, const std::string& phone_name, int64_t now_ms);
Result<LinkConfirmed> wallet_link_confirm(const std::string& daily_rvn, const std::string& phone_name);

Result<LinkOverview> set_link_limit(const std::filesystem::path& home, const std::string& link_id,
                                    const std::string& daily_rvn, int64_t now_ms);
Result<LinkOverview> wallet_link_set_limit(const std::string& link_id, const std::string& daily_rvn,
                                           wallet::Passphrase& passphrase);

}  // namespace qs::wallet_link
