#pragma once
// Member cards on the chain: the cards under a root that no named member
// holds, and a lost member book rebuilt from the cards the wallet holds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::members {

// The chain's asset names (the members of a node reply keyed by asset name)
// that start with `prefix`, owner tokens left out.
std::vector<std::string> prefixed_asset_names(const Json& by_asset, std::string_view prefix);
// `asset` of each record whose `name` is not blank.
std::vector<std::string> assets_of_named_records(const std::vector<Json>& records);

// The root trimmed, its trailing "/" removed, upper-cased, then "/M#".
std::string member_card_prefix(std::string_view root);

struct UnclaimedNumber {
  std::string asset;
  bool sold = false;  // the wallet no longer holds it
};
const RecordForm<UnclaimedNumber>& record_form(Tag<UnclaimedNumber>);

struct UnclaimedNumbers {
  std::vector<UnclaimedNumber> numbers;  // in the node's order
  uint64_t count = 0;
};
const RecordForm<UnclaimedNumbers>& record_form(Tag<UnclaimedNumbers>);

struct RebuiltBook {
  uint64_t found = 0;
  uint64_t restored = 0;
  int64_t today = 0;
};
const RecordForm<RebuiltBook>& record_form(Tag<RebuiltBook>);

inline constexpr std::string_view kRestoredNote = "장부 복구 — 이름과 기간을 다시 넣어 주세요";

// Never fails: a node that does not answer gives fewer or no numbers.
UnclaimedNumbers unclaimed_numbers(std::string_view root);
Result<RebuiltBook> rebuild_members(std::string_view root, int64_t now);

}  // namespace qs::members
