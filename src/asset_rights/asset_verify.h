#pragma once
// Checking an asset against the chain as the local node sees it (found, not
// found, or unknown and why; its file, its owner token, whether its file
// was made or is kept here) and a dropped file against the address engraved
// in an asset. Only reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::asset_rights {

inline constexpr std::string_view kNameNotPlainText = "자산 이름이 올바르지 않습니다.";
inline constexpr std::uint64_t kIpfsCompareLimit = 67'108'864;

// Trimmed, 1 to 64 bytes, no control character, space or other white space.
bool asset_name_is_plain(std::string_view name);

struct LookupVerdict {
  std::string status;                // "found", "not_found", "unknown"
  std::optional<std::string> reason;  // "node_down", "syncing", "error"
};
LookupVerdict asset_lookup_verdict(std::string_view name, const Result<Json>& chain, const Result<Json>& asset);

// "ART#1" -> "ART!", "CHAN~NEWS" -> "CHAN!", "ROOT!" -> "ROOT!".
std::string owner_token_of(std::string_view name);

struct IndexState {
  std::string state;  // "on", "off", "unknown"
  std::vector<std::string> addresses;
  std::optional<std::uint64_t> count;
};
IndexState asset_index_state(const Result<Json>& answer);

// Up to 12 characters as they are; longer as the first four, "…", the last four.
std::string short_address(std::string_view address);

// What the chain says of an asset. The members after `at` come only with a
// found asset, `holders` only while the asset index answers; an inner none
// is written as null.
template <class X>
using Nullable = std::optional<X>;
struct AssetVerification {
  std::string name;
  std::string status;
  std::optional<std::string> reason;
  std::optional<std::uint64_t> height;
  std::optional<bool> caught_up;
  std::int64_t at = 0;
  std::optional<bool> unique;
  std::optional<Nullable<Json>> amount;  // the node's value
  std::optional<Nullable<Json>> units;
  std::optional<Nullable<bool>> reissuable;
  std::optional<bool> has_ipfs;
  std::optional<std::string> ipfs_hash;
  std::optional<std::string> index;
  std::optional<std::string> owner_token;
  std::optional<Nullable<std::uint64_t>> owner_count;
  std::optional<std::vector<std::string>> owner_sample;
  std::optional<Nullable<std::uint64_t>> holders;
  std::optional<std::string> local;
};
const RecordForm<AssetVerification>& record_form(Tag<AssetVerification>);

// The verification record, or kNameNotPlainText. Blocks on node calls.
Result<AssetVerification> verify_asset(std::string_view name);

struct FileVerification {
  std::string name;
  std::optional<std::string> file_name;
  std::uint64_t size = 0;
  std::string match_kind;  // "fingerprint", "ipfs", "none"
  bool ipfs_checked = false;
  bool ipfs_too_big = false;
};
const RecordForm<FileVerification>& record_form(Tag<FileVerification>);
Result<FileVerification> verify_asset_file(std::string_view name, const std::string& path);

}  // namespace qs::asset_rights
