#pragma once
// Readings of the node's "getblockchaininfo" answer that several callers
// decide on.
#include "base/json_fwd.h"

namespace qs {

// Whether the node is past its initial block download. The node's own
// `initialblockdownload` member decides when it is a boolean (negated);
// ravend 4.6.1 has no such member, so otherwise: `blocks` > 0, `headers` −
// `blocks` ≤ 1 and `verificationprogress` ≥ 0.9999.
bool past_initial_download(const Json& blockchain_info);

}  // namespace qs
