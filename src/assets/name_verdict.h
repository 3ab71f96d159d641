#pragma once
// Whether the node's word that an asset name is free can be trusted: only
// a node that has caught up with the chain knows every name issued so far.
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::assets {

enum class NameStatus { Taken, Free, Unconfirmed };

// True for a `getblockchaininfo` result past the initial block download (as
// past_initial_download reads it: ravend 4.6.1 does not report it), with
// "blocks" a whole number above 0 and "headers" equal to it.
bool chain_is_synced(const Json& chain_info);

// The verdict of a name look-up from the `getblockchaininfo` reply and the
// `getassetdata [name]` reply (each a result or a failure).
NameStatus asset_name_verdict(std::string_view name, const Result<Json>& chain_reply,
                              const Result<Json>& asset_reply);

}  // namespace qs::assets
