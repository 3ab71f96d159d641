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

}  // namespace qs
