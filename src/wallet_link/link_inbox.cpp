/*
 * Fetches the messages phones sent to this wallet's link key, applies them to the link state and
 * answers them. wallet_link_inbox holds the lock and drives one pass: fetch, process, advance the
 * fetch mark, publish, build the overview. Processing works on one loaded copy of the state and
 * saves it once, so an error on the way leaves the file as it was. Replies gather in an outbox
 * that is published only after that save. An offline pass still runs with no events, so requests
 * expire and unsent messages are queued again.
 */
#include "wallet_link/link_inbox.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "base/record_write.h"
#include "nostr/inbox_fetch.h"
#include "records/json_members.h"
#include "wallet_link/expired_requests.h"
#include "wallet_link/link_messages.h"
#include "wallet_link/link_rules.h"
#include "wallet_link/link_seal.h"

namespace qs::wallet_link {

namespace {

// Lets a phone's clock run up to two minutes ahead before its request is refused as "future".
constexpr int64_t kFutureSlackMs = 120'000;
constexpr int64_t kRequestSpanMs = 600'000;
constexpr int64_t kAnswerGraceMs = 300'000;
// A request taken as pending expires at most twelve minutes after arrival: two of clock slack plus
// ten of span. A day-old id can therefore be forgotten, as a replay would count as expired.
constexpr int64_t kSeenKeptMs = 86'400'000;
// Three days, one more than the look-back of a fetch, so entries outlast the window that is asked
// for again.
constexpr int64_t kWrapsKeptMs = 259'200'000;
constexpr int64_t kSpendsKeptMs = 172'800'000;
constexpr int64_t kRequestsKeptMs = 604'800'000;
constexpr int64_t kLookBackSecs = 172'800;

// An unsigned value above 2^53 - 1 is turned away before the cast to int64_t, which could not hold
// the largest ones. A float such as 1.0 does not count as 1.
bool is_int(const Json* v, int64_t want) {
  return v && v->is_number_integer() && !(v->is_number_unsigned() && v->get<uint64_t>() > 9'007'199'254'740'991ULL) &&
         v->get<int64_t>() == want;
}

// Finds revoked links too, so callers check that themselves. The pointer goes into the links
// vector and is lost once that vector grows.
Link* find_link(WalletLinkState& state, const std::string& link_id) {
  const auto it = std::find_if(state.links.begin(), state.links.end(), [&](const Link& l) { return l.link_id == link_id; });
  return it == state.links.end() ? nullptr : &*it;
}

Json refusal_body(const std::string& link_id, const std::string& id, const std::string& reason) {
  Json body = Json::object();
  body["v"] = 1;
  body["linkId"] = link_id;
  body["id"] = id;
  body["refused"] = reason;
  return body;
}

// One pass over the inbox. It borrows the key, state and offer, which must outlive it, and changes
// them in memory only; saving and publishing are the caller's. Handle the events first, then call
// expire, queue_again, prune and take_outbox in that order.
class Processor {
 public:
  Processor(const std::filesystem::path& home, const SecretKey& key, WalletLinkState& state, int64_t now,
            PendingOffer* offer)
      : home_(home), key_(key), state_(state), now_(now), offer_(offer) {}

  // A malformed, unknown or wrongly signed request is dropped with a success status, so one bad
  // event does not stop the rest. An error comes only from failing to sign a refusal, and it ends
  // the pass.
  Status request(const std::string& sender, const Json& s) {
    const Json* body = json_member(s, "body");
    if (!body || !body->is_object()) return {};
    const Json* created = json_member(*body, "created");
    const Json* expires = json_member(*body, "expires");
    const std::string* link_id = json_text(json_member(*body, "linkId"));
    const std::string* id = json_text(json_member(*body, "id"));
    const std::string* to = json_text(json_member(*body, "to"));
    const std::string* sats_text = json_text(json_member(*body, "sats"));
    const std::string* chain = json_text(json_member(*body, "chain"));
    if (!created || !is_safe_integer_at_least(*created, 1) || !expires || !is_safe_integer_at_least(*expires, 1) ||
        !link_id || !lower_hex64(*link_id) || !id || !lower_hex64(*id) || !to || !looks_like_rvn_address(*to) ||
        !sats_text || !is_int(json_member(*body, "v"), 1) || !chain || *chain != "rvn-main" ||
        !is_int(json_member(*body, "account"), 0))
      return {};
    const auto sats = parse_sats_text(*sats_text);
    const int64_t made = created->get<int64_t>();
    const int64_t until = expires->get<int64_t>();
    // Both times are at least 1 and in order by the time they are subtracted, so the difference
    // cannot overflow. A span of exactly 600,000 ms passes; 600,001 is dropped.
    if (!sats || made >= until || until - made > kRequestSpanMs) return {};
    // Link id and sender must match the same link, so one linked phone cannot make requests on
    // another's link.
    const auto link_it = std::find_if(state_.links.begin(), state_.links.end(), [&](const Link& l) {
      return l.link_id == *link_id && l.phone_key == sender;
    });
    if (link_it == state_.links.end() || link_it->revoked) return {};
    const Link link = *link_it;
    // The signature is checked against the key stored with the link, not one named in the message.
    if (!verify_link_message("request", s, link.phone_key)) return {};
    // A repeated id is not booked again. If its result is known, that same signed result is queued
    // once more for a phone that missed it.
    if (state_.seen.contains(*id) || state_.requests.contains(*id)) {
      if (auto known = state_.requests.find(*id); known != state_.requests.end() && known->second.result)
        queue_once(outbox_, {link.phone_key, "result", *known->second.result});
      return {};
    }
    Req req;
    req.link_id = *link_id;
    req.to = *to;
    req.sats = *sats;
    req.created = made;
    req.expires = until;
    req.received = now_;
    const uint64_t spent = spent_today(state_, link.link_id, now_, *id);
    std::string reason;
    // The first reason that applies wins, and a request expiring exactly now still passes. With a
    // limit of 100,000 and 70,000 spent, 30,000 is accepted and 30,001 refused. The saturating sum
    // keeps a huge amount from wrapping round to below the limit.
    if (made > now_ + kFutureSlackMs) reason = "future";
    else if (until < now_) reason = "expired";
    else if (add_saturating(spent, *sats) > link.daily_sats) reason = "daily-limit";
    if (!reason.empty()) {
      // Refusals are recorded like accepted requests, signed result included, so a repeat gets the
      // same answer even if the limit has room by then.
      state_.seen[*id] = now_;
      auto result = sign_link_message("result", refusal_body(*link_id, *id, reason), key_);
      if (!result) return std::move(result).take_error();
      req.kind = "refused";
      req.status = "refused";
      req.refused = reason;
      req.result = *result;
      state_.requests[*id] = req;
      queue_once(outbox_, {link.phone_key, "result", *result});
      return {};
    }
    // An address the phone gave when linking makes this a "fill"; any other address is a "send".
    const bool fill = std::find(link.phone_addresses.begin(), link.phone_addresses.end(), *to) != link.phone_addresses.end();
    req.kind = fill ? "fill" : "send";
    req.status = "pending";
    Json seen_body = Json::object();
    seen_body["v"] = 1;
    seen_body["linkId"] = *link_id;
    seen_body["id"] = *id;
    seen_body["at"] = now_;
    seen_body["dailySats"] = std::to_string(link.daily_sats);
    seen_body["spentToday"] = std::to_string(spent);
    auto seen = sign_link_message("seen", seen_body, key_);
    // A receipt that cannot be signed is left out and the request stays pending, unlike a refusal,
    // whose signing failure ends the pass.
    if (seen) req.seen_out = *seen;
    state_.seen[*id] = now_;
    state_.requests[*id] = req;
    // Saved once the whole inbox is through (before anything is published):
    // a save per request made a long inbox quadratic.
    if (seen) queue_once(outbox_, {link.phone_key, "seen", *seen});
    return {};
  }

  // Stores a phone's answer to the held offer; no link is made here, as the owner still has to
  // confirm. The first valid answer stays and later ones are ignored. Answers count until five
  // minutes after the offer expires.
  void accept(const std::string& sender, const Json& s) {
    if (!offer_ || !offer_->offer || offer_->answer || now_ > offer_->offer->expires + kAnswerGraceMs) return;
    const Json* body = json_member(s, "body");
    if (!body) return;
    const std::string* phone_key = json_text(json_member(*body, "phoneKey"));
    const Json* addresses = json_member(*body, "phoneAddresses");
    const std::string* link_id = json_text(json_member(*body, "linkId"));
    if (!phone_key || !lower_hex64(*phone_key) || !addresses || !addresses->is_array() || addresses->empty() ||
        addresses->size() > 8 || !all_rvn_addresses(*addresses) || !is_int(json_member(*body, "v"), 1) || !link_id)
      return;
    // The id is recomputed from both keys and this offer's nonce, so an answer to a different
    // offer does not match.
    const auto expected = link_id_of(offer_->offer->desktopKey, *phone_key, offer_->offer->nonce);
    if (!expected || *expected != *link_id) return;
    if (!verify_link_message("accept", s, *phone_key) || sender != *phone_key) return;
    // Events may arrive in either order: if the phone's revocation came first, its accept no
    // longer counts.
    if (const auto orphan = state_.orphan_revokes.find(*link_id);
        orphan != state_.orphan_revokes.end() && orphan->second.first == *phone_key)
      return;
    LinkAnswer answer{*link_id, *phone_key, {}};
    for (const Json& a : *addresses) answer.phone_addresses.push_back(a.get<std::string>());
    offer_->answer = std::move(answer);
  }

  // A standing link of this sender is ended. A link that is already revoked or belongs to another
  // phone is left alone. An unknown link id is remembered as an orphan, to cancel an answer that
  // arrives later or is waiting for confirmation.
  void revoke(const std::string& sender, const Json& s) {
    const Json* body = json_member(s, "body");
    const std::string* link_id = body ? json_text(json_member(*body, "linkId")) : nullptr;
    if (!link_id) return;
    const auto standing = std::find_if(state_.links.begin(), state_.links.end(), [&](const Link& l) {
      return l.link_id == *link_id && l.phone_key == sender && !l.revoked;
    });
    if (standing != state_.links.end()) {
      if (!check_phone_revoke(s, sender, *link_id)) return;
      // No revoke_out is set, unlike when the owner ends a link: the phone sent this itself and
      // needs no notice.
      standing->revoked = true;
      standing->revoked_at = now_;
      refuse_link_requests(state_, *link_id);
      return;
    }
    if (find_link(state_, *link_id)) return;
    if (check_phone_revoke(s, sender, *link_id)) state_.orphan_revokes[*link_id] = {sender, now_};
  }

  // Only stores the signed results. queue_again finds them unpublished and queues them, so it has
  // to run afterwards.
  Status expire() {
    for (const std::string& id : expired_pending_requests(state_.requests, now_)) {
      Req& req = state_.requests[id];
      auto result = sign_link_message("result", refusal_body(req.link_id, id, "expired"), key_);
      if (!result) return std::move(result).take_error();
      req.status = "refused";
      req.refused = "expired";
      req.result = *result;
    }
    return {};
  }

  // Queues what may not have reached the phone. Receipts go out only while the request is pending
  // and the link stands; unpublished results go out even on a revoked link.
  void queue_again() {
    for (const auto& [id, req] : state_.requests) {
      if (req.status != "pending" || !req.seen_out) continue;
      const Link* link = find_link(state_, req.link_id);
      if (link && !link->revoked) queue_once(outbox_, {link->phone_key, "seen", *req.seen_out});
    }
    for (const auto& [id, req] : state_.requests) {
      if (!req.result || req.result_published) continue;
      if (const Link* link = find_link(state_, req.link_id)) queue_once(outbox_, {link->phone_key, "result", *req.result});
    }
    for (const Link& link : state_.links)
      if (link.revoke_out) outbox_.push_back({link.phone_key, "revoke", *link.revoke_out});
  }

  void prune() {
    std::erase_if(state_.seen, [&](const auto& e) { return e.second <= now_ - kSeenKeptMs; });
    // last_fetch is in seconds; a value too large to multiply by 1000 is capped instead of
    // overflowing.
    const int64_t fetched = state_.last_fetch > std::numeric_limits<int64_t>::max() / 1000
                                ? std::numeric_limits<int64_t>::max()
                                : state_.last_fetch * 1000;
    // Counted from the last complete fetch when that is older than now, because the next fetch
    // starts from there. After ten days offline, entries up to thirteen days old are kept.
    const int64_t wraps_cut = std::min(fetched, now_) - kWrapsKeptMs;
    std::erase_if(state_.wraps, [&](const auto& e) { return e.second <= wraps_cut; });
    std::erase_if(state_.orphan_revokes, [&](const auto& e) { return e.second.second <= now_ - kWrapsKeptMs; });
    std::erase_if(state_.spends, [&](const auto& e) { return e.second.at <= now_ - kSpendsKeptMs; });
    // Requests whose outcome is still open stay however old they are. Since queue_again ran
    // before, an unpublished result leaves with this pass's outbox even if its request is dropped
    // here.
    std::erase_if(state_.requests, [&](const auto& e) {
      const std::string& status = e.second.status;
      return e.second.received <= now_ - kRequestsKeptMs && status != "pending" && status != "sending" &&
             status != "unknown";
    });
  }

  std::vector<OutgoingLinkMessage> take_outbox() { return std::move(outbox_); }

 private:
  // Each message once, however often it is queued; looked up by its text.
  void queue_once(std::vector<OutgoingLinkMessage>& outbox, OutgoingLinkMessage m) {
    if (!queued_.insert(m.type + '\n' + json_write(m.message)).second) return;
    outbox.push_back(std::move(m));
  }

  const std::filesystem::path& home_;
  const SecretKey& key_;
  WalletLinkState& state_;
  int64_t now_;
  PendingOffer* offer_;
  std::vector<OutgoingLinkMessage> outbox_;
  std::unordered_set<std::string> queued_;
};

}  // namespace

// Needs the caller to hold the link lock, as it loads and later overwrites the state file. The
// outbox is handed out only after the save succeeded.
Result<std::vector<OutgoingLinkMessage>> process_link_inbox(const std::filesystem::path& home,
                                                            const SecretKey& link_key, const std::vector<Json>& events,
                                                            int64_t now_ms, PendingOffer* offer) {
  auto state = load_wallet_link_state(home);
  if (!state) return std::move(state).take_error();
  Processor p(home, link_key, *state, now_ms, offer);
  for (const Json& event : events) {
    auto opened = open_link_wrap(event, link_key, now_ms, state->wraps);
    if (!opened) continue;
    if (opened->type == "request") {
      if (Status handled = p.request(opened->sender, opened->signed_part); !handled) return std::move(handled).take_error();
    } else if (opened->type == "accept") {
      p.accept(opened->sender, opened->signed_part);
    } else if (opened->type == "revoke") {
      p.revoke(opened->sender, opened->signed_part);
    }
  }
  if (Status expired = p.expire(); !expired) return std::move(expired).take_error();
  p.queue_again();
  p.prune();
  if (Status saved = save_wallet_link_state(home, *state); !saved) return std::move(saved).take_error();
  return p.take_outbox();
}

std::optional<OfferView> offer_view(const PendingOffer* offer, const WalletLinkState* state) {
  if (!offer || !offer->offer) return std::nullopt;
  if (!offer->answer) return OfferWaiting{.expires = offer->offer->expires};
  // Without the state a cancellation cannot be ruled out, so an answered offer is not shown for
  // confirmation.
  if (!state) return std::nullopt;
  const LinkAnswer& answer = *offer->answer;
  // Covers a revocation that arrives after the accept was stored; accept itself checks for the
  // opposite order.
  if (const auto orphan = state->orphan_revokes.find(answer.link_id);
      orphan != state->orphan_revokes.end() && orphan->second.first == answer.phone_key)
    return OfferCancelled{};
  return OfferConfirm{.code = link_confirm_code(*offer->offer, answer.phone_key),
                      .phoneKey = answer.phone_key,
                      .phoneAddresses = answer.phone_addresses,
                      .offer = *offer->offer};
}

Result<InboxOverview> wallet_link_inbox() {
  std::lock_guard lock(wallet_link_lock());
  auto key = load_or_create_link_key();
  if (!key) return std::move(key).take_error();
  const auto home = link_home();
  const int64_t now = link_now_ms();
  auto pub = link_public_key_hex(*key);
  if (!pub) return std::move(pub).take_error();
  auto state = load_wallet_link_state(home);
  if (!state) return std::move(state).take_error();
  // Starts two days before the last complete fetch, or before now on the first run, and not below
  // zero: a mark of 1,700,000,000 gives 1,699,827,200.
  const int64_t since = std::max<int64_t>((state->last_fetch < 1 ? now / 1000 : state->last_fetch) - kLookBackSecs, 0);
  // Starts as a failure, so a public key of the wrong form is treated like being offline.
  Result<nostr::InboxFetchResult> fetched = fail("");
  if (lower_hex64(*pub)) fetched = nostr::fetch_wallet_link_inbox(*pub, since);
  const bool online = fetched.ok();
  const bool complete = online && fetched->complete;
  Result<std::vector<OutgoingLinkMessage>> processed = fail("");
  std::optional<OfferView> offer;
  // The answer is stored and the view built in one callback, so both concern the same held offer.
  // The state is loaded afresh because processing saved its own copy.
  with_pending_offer([&](std::optional<PendingOffer>& held) {
    PendingOffer* pending = held ? &*held : nullptr;
    processed = process_link_inbox(home, *key, online ? fetched->events : std::vector<Json>{}, now, pending);
    if (!processed) return;
    auto now_state = load_wallet_link_state(home);
    offer = offer_view(pending, now_state ? &*now_state : nullptr);
  });
  if (!processed) return std::move(processed).take_error();
  std::vector<OutgoingLinkMessage> outbox = std::move(*processed);
  // Only a complete fetch moves the mark; after a partial one the next pass asks from the same
  // start. The time was taken before fetching, so messages arriving meanwhile are not skipped.
  if (complete) {
    auto again = load_wallet_link_state(home);
    if (!again) return std::move(again).take_error();
    again->last_fetch = now / 1000;
    if (Status saved = save_wallet_link_state(home, *again); !saved) return std::move(saved).take_error();
  }
  if (Status published = publish_link_messages(home, *key, outbox); !published)
    return std::move(published).take_error();
  auto overview = link_overview(home, now);
  if (!overview) return std::move(overview).take_error();
  return InboxOverview{std::move(overview->pending), std::move(overview->links), std::move(offer), online, complete};
}

}  // namespace qs::wallet_link
