#pragma once
// Keeping asset files on this computer's IPFS node: only files that the
// chain's record of the named asset points at, that this computer did not
// make itself, that the owner did not decline and that some node can still
// deliver. A process-wide memory keeps a dead file from being probed again
// for six hours.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/record.h"

namespace qs::shop_keys {

// One proposed file: the asset name, the byte 0x01, the CID.
std::string pin_entry(std::string_view asset, std::string_view cid);

struct PinItem {
  std::string asset;
  std::string cid;
};
const RecordForm<PinItem>& record_form(Tag<PinItem>);

struct PinReport {
  std::vector<PinItem> pinned;
  std::vector<PinItem> failed;
  std::uint64_t no_file = 0;
  std::uint64_t fingerprints = 0;
  std::uint64_t declined = 0;
  std::string note;
};
const RecordForm<PinReport>& record_form(Tag<PinReport>);

// The first 200 entries, each split at its first 0x01 and trimmed; an entry
// whose CID is not 46 bytes beginning "Qm", or not safe in a URL, is dropped.
std::vector<PinItem> parse_pin_entries(const std::vector<std::string>& entries);

// Every parsed proposal ends in exactly one outcome of the report.
PinReport pin_asset_files(const std::vector<std::string>& entries);

// `cid_alive`: a 46-character "Qm" CID of ASCII letters and digits probed
// for 1 s (timeout 0) up to 60 s; anything else is false at once.
bool cid_alive(std::string_view cid, std::uint64_t timeout_secs);

}  // namespace qs::shop_keys
