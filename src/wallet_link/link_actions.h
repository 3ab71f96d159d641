#pragma once
// The owner's actions on links and requests that need no wallet
// passphrase: refusing a pending request and ending a link. Each tells the
// phone through the relays; a message no relay took stays in the state and
// the inbox sends it again.
#include <string>

#include "base/result.h"

namespace qs::wallet_link {

Status wallet_link_refuse(const std::string& id);
Status wallet_link_revoke(const std::string& link_id);
// Empties the offer slot whatever it holds.
void wallet_link_cancel();

}  // namespace qs::wallet_link
