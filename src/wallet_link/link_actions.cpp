/*
 * Refuses a pending request or ends a link, then tells the phone. Both actions hold
 * wallet_link_lock throughout, load the state, put the change and its signed message into it,
 * save, and only then publish. Keep that order: the phone must not hear of a change the state file
 * lacks.
 */
#include "wallet_link/link_actions.h"

#include <algorithm>
#include <mutex>

#include "base/json.h"
#include "wallet_link/link_messages.h"
#include "wallet_link/link_outbox.h"
#include "wallet_link/link_rules.h"
#include "wallet_link/pending_offer.h"
#include "wallet_link/review_cache.h"

namespace qs::wallet_link {

Status wallet_link_refuse(const std::string& id) {
  std::lock_guard lock(wallet_link_lock());
  auto key = load_or_create_link_key();
  if (!key) return std::move(key).take_error();
  const auto home = link_home();
  auto state = load_wallet_link_state(home);
  if (!state) return std::move(state).take_error();
  const auto found = state->requests.find(id);
  // Only a pending request can be refused, so repeating the call gets this error instead of a
  // second result.
  if (found == state->requests.end() || found->second.status != "pending") return fail("이미 처리했거나 없는 요청이에요.");
  auto refused = refuse_request(*state, *key, id, "refused");
  if (!refused) return std::move(refused).take_error();
  if (Status saved = save_wallet_link_state(home, *state); !saved) return saved;
  forget_review(home, id);
  // Without a well-formed phone key there is nobody to address; the saved refusal stands and the
  // call succeeds.
  if (!lower_hex64(refused->phone_key)) return {};
  return publish_link_messages(home, *key, {{refused->phone_key, "result", refused->result}});
}

Status wallet_link_revoke(const std::string& link_id) {
  std::lock_guard lock(wallet_link_lock());
  auto key = load_or_create_link_key();
  if (!key) return std::move(key).take_error();
  const auto home = link_home();
  const int64_t now = link_now_ms();
  auto state = load_wallet_link_state(home);
  if (!state) return std::move(state).take_error();
  // Links already revoked are passed over, which keeps the first revocation time and message.
  const auto link = std::find_if(state->links.begin(), state->links.end(),
                                 [&](const Link& l) { return l.link_id == link_id && !l.revoked; });
  if (link == state->links.end()) return fail("이미 끊었거나 없는 연결이에요.");
  Json body = Json::object();
  body["v"] = 1;
  body["linkId"] = link_id;
  body["at"] = now;
  // Signed before the link is touched, so a signing failure returns with nothing changed.
  auto message = sign_link_message("revoke", body, *key);
  if (!message) return std::move(message).take_error();
  link->revoked = true;
  link->revoked_at = now;
  link->revoke_out = *message;
  const std::string phone_key = link->phone_key;
  refuse_link_requests(*state, link_id);
  if (Status saved = save_wallet_link_state(home, *state); !saved) return saved;
  return publish_link_messages(home, *key, {{phone_key, "revoke", *message}});
}

void wallet_link_cancel() {
  drop_pending_offer();
}

}  // namespace qs::wallet_link
