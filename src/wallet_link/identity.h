#pragma once
// The owner's names and which one this computer speaks with: the guide to
// the keys the recovery words give, the status of the three talk names, the
// way back to the legacy name and the move to the person key.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "base/result.h"
#include "shop_keys/shop_key.h"

namespace qs::wallet_link {

struct IdentityPathRow {
  std::string path;
  std::string what;
  std::string who;
  std::string note;
};
const RecordForm<IdentityPathRow>& record_form(Tag<IdentityPathRow>);
struct IdentityPaths {
  std::string seed;
  std::vector<IdentityPathRow> rows;
  std::string hardening;
};
const RecordForm<IdentityPaths>& record_form(Tag<IdentityPaths>);
// A fixed document: derives nothing, reads nothing.
IdentityPaths identity_paths();

struct CurrentName {
  std::optional<std::string> pubkey;
  std::string path;
  std::string from;  // "none" without a usable talk key file
};
const RecordForm<CurrentName>& record_form(Tag<CurrentName>);
struct CanonicalName {
  std::optional<std::string> pubkey;
  std::string path;
};
const RecordForm<CanonicalName>& record_form(Tag<CanonicalName>);
struct LegacyName {
  std::optional<std::string> pubkey;
  std::string path;
  std::optional<bool> has_history;
  std::string history_why;
};
const RecordForm<LegacyName>& record_form(Tag<LegacyName>);
struct IdentityStatus {
  CurrentName now;
  CanonicalName canonical;
  LegacyName legacy;
  std::optional<bool> same_as_wallet;
  std::string advice;
  std::optional<std::string> seed_error;
  shop_keys::ShopKeyOrigin shop;
  std::string shop_note;
};
const RecordForm<IdentityStatus>& record_form(Tag<IdentityStatus>);
// Never fails: a missing file, a locked or unreachable node and silent
// relays show in the answer.
IdentityStatus identity_status();

struct LegacyRestored {
  std::string pubkey;
  std::string path;
  std::string kept;
  std::string note;
};
const RecordForm<LegacyRestored>& record_form(Tag<LegacyRestored>);
Result<LegacyRestored> identity_restore_legacy_key();

struct PersonKeyAdopted {
  std::string pubkey;
  std::string path;
  std::optional<std::string> old_pubkey;
  std::uint64_t linked = 0;
  std::string kept;
  std::string note;
};
const RecordForm<PersonKeyAdopted>& record_form(Tag<PersonKeyAdopted>);
// Announces with both keys that the old and new names are one person (and
// carries the old profile over) before the talk key file changes; with an
// old key, nothing changes unless a relay took at least one of them.
Result<PersonKeyAdopted> adopt_person_key();

}  // namespace qs::wallet_link
