/*
 * Sends the signed replies to phones and records in the saved state what became of them. A reply
 * is first set in the state by record_spend_result, refuse_request or other code, then published,
 * then marked by comparing it with what the state holds. Each function that takes a home path
 * loads the state, changes that copy and saves it whole, so callers must keep other writers out
 * meanwhile; an early failure leaves the stored state as it was.
 */
#include "wallet_link/link_outbox.h"

#include <algorithm>

#include "nostr/relay_publish.h"
#include "wallet_link/link_messages.h"
#include "wallet_link/link_rules.h"
#include "wallet_link/link_seal.h"
#include "wallet_link/wallet_link_records.h"

namespace qs::wallet_link {

// The state has to be saved with these messages in it before this runs, because marking loads it
// afresh and finds each message there by value.
Status publish_link_messages(const std::filesystem::path& home, const SecretKey& link_key,
                             const std::vector<OutgoingLinkMessage>& messages) {
  std::vector<std::pair<std::string, Json>> published;
  for (const OutgoingLinkMessage& m : messages) {
    auto wrap = seal_link_message(link_key, m.receiver, m.type, m.message);
    if (!wrap) continue;
    if (nostr::publish_event(*wrap)) published.emplace_back(m.type, m.message);
  }
  return mark_link_messages_published(home, published);
}

// If a reply was replaced after it was sent, the values differ and the newer one stays pending.
Status mark_link_messages_published(const std::filesystem::path& home,
                                    const std::vector<std::pair<std::string, Json>>& published) {
  if (published.empty()) return {};
  auto state = load_wallet_link_state(home);
  if (!state) return std::move(state).take_error();
  for (const auto& [type, message] : published) {
    if (type == "seen") {
      for (auto& [id, req] : state->requests)
        if (req.seen_out && *req.seen_out == message) req.seen_out.reset();
    } else if (type == "result") {
      for (auto& [id, req] : state->requests)
        if (req.result && *req.result == message) req.result_published = true;
    } else if (type == "revoke") {
      for (Link& link : state->links)
        if (link.revoke_out && *link.revoke_out == message) link.revoke_out.reset();
    }
  }
  return save_wallet_link_state(home, *state);
}

// Can be repeated for the same payment: an equal txid keeps the old result and its published mark,
// so it is not queued again, while another txid replaces the result and clears the mark.
Result<RecordedResult> record_spend_result(const std::filesystem::path& home, const SecretKey& link_key,
                                           const std::string& id, const std::string& txid, int64_t now_ms) {
  auto state = load_wallet_link_state(home);
  if (!state) return std::move(state).take_error();
  const auto found = state->requests.find(id);
  if (found == state->requests.end()) return fail("요청 기록이 없어요.");
  Req& req = found->second;
  Json body = Json::object();
  body["v"] = 1;
  body["linkId"] = req.link_id;
  body["id"] = id;
  body["txid"] = txid;
  auto signed_result = sign_link_message("result", body, link_key);
  if (!signed_result) return std::move(signed_result).take_error();
  req.status = "sent";
  req.txid = txid;
  const Json* kept = req.result ? &*req.result : nullptr;
  // The presence checks come first because indexing a const Json with a missing key is undefined.
  const bool same = kept && kept->contains("body") && (*kept)["body"].is_object() &&
                    (*kept)["body"].contains("txid") && (*kept)["body"]["txid"] == txid;
  if (!same) {
    req.result = *signed_result;
    req.result_published = false;
  }
  // The fee counts as spent too: 500,000,000 sats with a fee of 1,000,000 is entered as
  // 501,000,000. A repeat leaves the first time and amount, so one payment is not counted twice or
  // moved to a later day.
  if (!state->spends.contains(id)) state->spends[id] = Spend{req.link_id, now_ms, add_saturating(req.sats, req.fee)};
  const auto link = std::find_if(state->links.begin(), state->links.end(),
                                 [&](const Link& l) { return l.link_id == req.link_id; });
  // This failure comes before the save, so the changes above are dropped with the local copy.
  if (link == state->links.end()) return fail("연결 기록이 없어요.");
  RecordedResult out{link->phone_key, *req.result};
  if (Status saved = save_wallet_link_state(home, *state); !saved) return std::move(saved).take_error();
  return out;
}

// Works on the caller's state, which the caller must save before publishing the result. The
// request's current status is not looked at, so choosing a request that may still be refused is up
// to the caller.
Result<RecordedResult> refuse_request(WalletLinkState& state, const SecretKey& link_key, const std::string& id,
                                      std::string_view reason) {
  const auto found = state.requests.find(id);
  if (found == state.requests.end()) return fail("요청 기록이 없어요.");
  Req& req = found->second;
  Json body = Json::object();
  body["v"] = 1;
  body["linkId"] = req.link_id;
  body["id"] = id;
  body["refused"] = std::string(reason);
  auto result = sign_link_message("result", body, link_key);
  if (!result) return std::move(result).take_error();
  // Fields change only after signing has succeeded; a failure above leaves the request as it was.
  req.status = "refused";
  req.refused = std::string(reason);
  req.result = *result;
  req.result_published = false;
  const auto link =
      std::find_if(state.links.begin(), state.links.end(), [&](const Link& l) { return l.link_id == req.link_id; });
  return RecordedResult{link == state.links.end() ? std::string() : link->phone_key, std::move(*result)};
}

}  // namespace qs::wallet_link
