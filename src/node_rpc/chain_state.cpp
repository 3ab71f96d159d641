#include "node_rpc/chain_state.h"

#include "base/json.h"
#include "records/json_members.h"

namespace qs {

bool past_initial_download(const Json& info) {
  if (!info.is_object()) return false;
  if (auto ibd = info.find("initialblockdownload"); ibd != info.end() && ibd->is_boolean()) return !ibd->get<bool>();
  const auto blocks = member_u64(info, "blocks");
  const auto headers = member_u64(info, "headers");
  const auto progress = member_f64(info, "verificationprogress");
  if (!blocks || !headers || *blocks == 0 || !progress) return false;
  // headers − blocks ≤ 1, written so that it cannot overflow.
  const bool at_tip = *headers <= *blocks || *headers - *blocks <= 1;
  return at_tip && *progress >= 0.9999;
}

bool node_catching_up(const Json& info, const Json& connections, uint64_t seen) {
  const auto blocks = member_u64(info, "blocks");
  const auto headers = member_u64(info, "headers");
  const auto peers = json_u64(&connections);
  if (!peers || *peers == 0) return true;
  if (blocks && headers && *headers > *blocks) return true;
  return blocks && *blocks < seen;
}

std::optional<uint64_t> tip_height_text(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

}  // namespace qs
