/*
 * Turns the saved state into the records the owner's screen is given: requests waiting for a
 * decision, and links with their limits and today's spending. link_overview loads the state and
 * link_overview_of builds the answer through one helper for each kind of entry; code that already
 * holds a state, such as set_link_limit, calls the latter directly. Nothing is changed or saved.
 * The record forms are built once, on first use, and cover just the fields named in their describe
 * lists, so a field added to a struct must be added there too.
 */
#include "wallet_link/link_overview.h"

#include <algorithm>

#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "wallet_link/link_rules.h"

namespace qs::wallet_link {

BOOST_DESCRIBE_STRUCT(PendingEntry, (), (id, linkId, phoneName, kind, to, sats, created, expires))
const RecordForm<PendingEntry>& record_form(Tag<PendingEntry>) {
  static const RecordForm<PendingEntry> form = described_form<PendingEntry>("PendingEntry");
  return form;
}

BOOST_DESCRIBE_STRUCT(LinkEntry, (), (linkId, name, phoneAddresses, dailySats, spentToday, created, revoked))
const RecordForm<LinkEntry>& record_form(Tag<LinkEntry>) {
  static const RecordForm<LinkEntry> form = described_form<LinkEntry>("LinkEntry");
  return form;
}

BOOST_DESCRIBE_STRUCT(LinkOverview, (), (pending, links))
const RecordForm<LinkOverview>& record_form(Tag<LinkOverview>) {
  static const RecordForm<LinkOverview> form = described_form<LinkOverview>("LinkOverview");
  return form;
}

BOOST_DESCRIBE_STRUCT(OfferWaiting, (), (stage, expires))
const RecordForm<OfferWaiting>& record_form(Tag<OfferWaiting>) {
  static const RecordForm<OfferWaiting> form = described_form<OfferWaiting>("OfferWaiting");
  return form;
}

// `stage` is the one field the three offer records share; a cancelled offer has nothing else to
// show.
BOOST_DESCRIBE_STRUCT(OfferCancelled, (), (stage))
const RecordForm<OfferCancelled>& record_form(Tag<OfferCancelled>) {
  static const RecordForm<OfferCancelled> form = described_form<OfferCancelled>("OfferCancelled");
  return form;
}

BOOST_DESCRIBE_STRUCT(OfferConfirm, (), (stage, code, phoneKey, phoneAddresses, offer))
const RecordForm<OfferConfirm>& record_form(Tag<OfferConfirm>) {
  static const RecordForm<OfferConfirm> form = described_form<OfferConfirm>("OfferConfirm");
  return form;
}

BOOST_DESCRIBE_STRUCT(InboxOverview, (), (pending, links, offer, online, complete))
const RecordForm<InboxOverview>& record_form(Tag<InboxOverview>) {
  static const RecordForm<InboxOverview> form = described_form<InboxOverview>("InboxOverview");
  return form;
}

// Goes by the status alone: a request past its `expires` is still listed until its status is
// changed. A request whose link is gone is listed with an empty phone name. Values are given by
// position, so their order must match the struct's.
std::optional<PendingEntry> pending_request_entry(const std::string& id, const Req& req,
                                                  const std::vector<Link>& links) {
  if (req.status != "pending") return std::nullopt;
  const auto link =
      std::find_if(links.begin(), links.end(), [&](const Link& l) { return l.link_id == req.link_id; });
  return PendingEntry{id,     req.link_id,          link == links.end() ? std::string() : link->name,
                      req.kind, req.to, std::to_string(req.sats), req.created, req.expires};
}

// Amounts go out as decimal text: a limit may reach 2,100,000,000,000,000,000, beyond the 2^53 - 1
// that readers using doubles hold exactly.
LinkEntry link_overview_entry(const WalletLinkState& state, const Link& link, int64_t now_ms) {
  return LinkEntry{link.link_id,
                   link.name,
                   link.phone_addresses,
                   std::to_string(link.daily_sats),
                   std::to_string(spent_today(state, link.link_id, now_ms, "")),
                   link.created,
                   link.revoked};
}

// Revoked links are listed as well, told apart by their `revoked` field. Links keep their stored
// order, in which confirm_link puts new ones last.
LinkOverview link_overview_of(const WalletLinkState& state, int64_t now_ms) {
  LinkOverview out;
  for (const auto& [id, req] : state.requests)
    if (auto entry = pending_request_entry(id, req, state.links)) out.pending.push_back(std::move(*entry));
  for (const Link& link : state.links) out.links.push_back(link_overview_entry(state, link, now_ms));
  return out;
}

Result<LinkOverview> link_overview(const std::filesystem::path& home, int64_t now_ms) {
  auto state = load_wallet_link_state(home);
  if (!state) return std::move(state).take_error();
  return link_overview_of(*state, now_ms);
}

}  // namespace qs::wallet_link
