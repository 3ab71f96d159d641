#pragma once
// Where the wallet's rights sit: the right an issue will spend, looked up
// and held for the asset command that follows, and every owner token with
// the addresses that hold it.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assets/asset_outpoints.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::asset_rights {

struct PinNoRight {  // both written as null
  std::optional<std::string> owner_token;
  std::optional<bool> owner_pinned;
};
struct PinWithRight {
  std::string owner_token;
  bool owner_pinned = false;
  std::optional<std::string> owner_address;
  std::optional<std::string> owner_why;
};
using PinReady = std::variant<PinNoRight, PinWithRight>;
const RecordForm<PinNoRight>& record_form(Tag<PinNoRight>);
const RecordForm<PinWithRight>& record_form(Tag<PinWithRight>);

// Asks the node every time and leaves the position in the holder cache.
PinReady owner_pin_ready(const std::string& kind, const std::string& name);

struct OwnerTokenGroup {
  std::string name;
  double amount = 0;
  std::vector<std::string> addresses;
  bool unconfirmed = false;
  std::uint32_t unknown = 0;
};
struct OwnerTokensWhere {
  std::vector<OwnerTokenGroup> tokens;
  bool partial = false;
};
const RecordForm<OwnerTokenGroup>& record_form(Tag<OwnerTokenGroup>);
const RecordForm<OwnerTokensWhere>& record_form(Tag<OwnerTokensWhere>);

// Lookups pair with entries by position; a missing one counts as unknown.
std::vector<OwnerTokenGroup> owner_token_groups(const std::vector<assets::AssetOutpoint>& entries,
                                                const std::vector<std::optional<assets::OutputLookup>>& lookups);
Result<OwnerTokensWhere> owner_tokens_where();

}  // namespace qs::asset_rights
