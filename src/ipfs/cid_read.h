#pragma once
// The content of a version-0 CID from the local daemon, up to a byte
// limit, as base64 text.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::ipfs {

inline constexpr std::uint64_t kCidReadDefaultLimit = 25ull * 1024 * 1024;

struct CidContent {
  std::uint64_t size = 0;
  std::string data;  // base64
};
const RecordForm<CidContent>& record_form(Tag<CidContent>);
Result<CidContent> creator_cid_read(std::string_view cid, std::optional<std::uint64_t> max_bytes);

}  // namespace qs::ipfs
