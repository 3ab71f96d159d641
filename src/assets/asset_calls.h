#pragma once
// Wallet-changing asset methods (restricted assets, qualifiers, unique
// batches, tags, freezes) and their read-only neighbours. Each write runs
// through unlocked_asset_call: the right is found first, then, holding the
// wallet session, the wallet is opened only when locked, the one asset call
// goes out with the right's address as change, and the wallet is relocked
// when this call opened it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assets/mint_journal.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "wallet/unlocked_wallet.h"
#include "wallet/wallet_flow.h"

namespace qs::assets {

// 30 seconds, the locked-wallet text, the node's "walletpassphrase" text
// unchanged.
wallet::UnlockRules asset_unlock_rules();

// Answers `done` with the transaction reply or the failure text.
void unlocked_asset_call(std::string method, Json params, wallet::SharedPassphrase passphrase, std::string right_asset,
                         wallet::Done done);
// The same for a call that mints: sent through the payout journal in the
// lane of the name it makes (mint_once).
void unlocked_asset_mint(MintCall call, wallet::SharedPassphrase passphrase, std::string right_asset,
                         wallet::Done done);

struct RestrictedIssue {
  std::string name;
  double qty = 0;
  std::string verifier;
  std::string to_address;
  std::uint8_t units = 0;
  bool reissuable = false;
  std::optional<std::string> ipfs_hash;
};
void issue_restricted(RestrictedIssue issue, wallet::SharedPassphrase passphrase, wallet::Done done);
void issue_qualifier(const std::string& name, double qty, wallet::SharedPassphrase passphrase, wallet::Done done);
void issue_many_unique(const std::string& root, const std::vector<std::string>& tags,
                       const std::optional<std::string>& to_address, wallet::SharedPassphrase passphrase,
                       wallet::Done done);

// `add` true tags, false untags.
void tag_address(bool add, const std::string& tag, const std::string& address, wallet::SharedPassphrase passphrase,
                 wallet::Done done);
Result<Json> tags_for_address(const std::string& address);
Result<Json> addresses_with_tag(const std::string& tag);

// `freeze` true freezes, false thaws.
void freeze_asset(bool freeze, const std::string& asset, const std::optional<std::string>& address, bool whole_asset,
                  wallet::SharedPassphrase passphrase, wallet::Done done);
Result<Json> address_restrictions(const std::string& address);
// Whether an address may receive a restricted asset; never fails.
struct ReceiveCheck {
  std::string address;
  std::string asset;
  std::optional<bool> can_receive;  // null when the node could not tell
  Json tags;                        // the node's tag list as it gave it
  std::string why;
};
const RecordForm<ReceiveCheck>& record_form(Tag<ReceiveCheck>);
ReceiveCheck can_receive(const std::string& address, const std::string& asset);

// Answers `done` with a refusal made before the wallet; the passphrase is
// wiped first.
void refuse_asset_call(wallet::SharedPassphrase& passphrase, const wallet::Done& done, std::string text);

// The name with `mark` in front unless it already starts with it.
std::string with_leading_mark(char mark, const std::string& name);

}  // namespace qs::assets
