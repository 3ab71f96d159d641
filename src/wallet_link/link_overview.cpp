#include "wallet_link/link_overview.h"

#include <algorithm>

#include "base/json.h"
#include "base/record_write.h"
#include "wallet_link/link_rules.h"

namespace qs::wallet_link {

const RecordForm<PendingEntry>& record_form(Tag<PendingEntry>) {
  static const RecordForm<PendingEntry> form{"PendingEntry",
                                             {{"id", &PendingEntry::id},
                                              {"linkId", &PendingEntry::linkId},
                                              {"phoneName", &PendingEntry::phoneName},
                                              {"kind", &PendingEntry::kind},
                                              {"to", &PendingEntry::to},
                                              {"sats", &PendingEntry::sats},
                                              {"created", &PendingEntry::created},
                                              {"expires", &PendingEntry::expires}}};
  return form;
}

const RecordForm<LinkEntry>& record_form(Tag<LinkEntry>) {
  static const RecordForm<LinkEntry> form{"LinkEntry",
                                          {{"linkId", &LinkEntry::linkId},
                                           {"name", &LinkEntry::name},
                                           {"phoneAddresses", &LinkEntry::phoneAddresses},
                                           {"dailySats", &LinkEntry::dailySats},
                                           {"spentToday", &LinkEntry::spentToday},
                                           {"created", &LinkEntry::created},
                                           {"revoked", &LinkEntry::revoked}}};
  return form;
}

const RecordForm<LinkOverview>& record_form(Tag<LinkOverview>) {
  static const RecordForm<LinkOverview> form{
      "LinkOverview", {{"pending", &LinkOverview::pending}, {"links", &LinkOverview::links}}};
  return form;
}

const RecordForm<OfferWaiting>& record_form(Tag<OfferWaiting>) {
  static const RecordForm<OfferWaiting> form{
      "OfferWaiting", {{"stage", &OfferWaiting::stage}, {"expires", &OfferWaiting::expires}}};
  return form;
}

const RecordForm<OfferCancelled>& record_form(Tag<OfferCancelled>) {
  static const RecordForm<OfferCancelled> form{"OfferCancelled", {{"stage", &OfferCancelled::stage}}};
  return form;
}

const RecordForm<OfferConfirm>& record_form(Tag<OfferConfirm>) {
  static const RecordForm<OfferConfirm> form{"OfferConfirm",
                                             {{"stage", &OfferConfirm::stage},
                                              {"code", &OfferConfirm::code},
                                              {"phoneKey", &OfferConfirm::phoneKey},
                                              {"phoneAddresses", &OfferConfirm::phoneAddresses},
                                              {"offer", &OfferConfirm::offer}}};
  return form;
}

const RecordForm<InboxOverview>& record_form(Tag<InboxOverview>) {
  static const RecordForm<InboxOverview> form{"InboxOverview",
                                              {{"pending", &InboxOverview::pending},
                                               {"links", &InboxOverview::links},
                                               {"offer", &InboxOverview::offer},
                                               {"online", &InboxOverview::online},
                                               {"complete", &InboxOverview::complete}}};
  return form;
}

std::optional<PendingEntry> pending_request_entry(const std::string& id, const Req& req,
                                                  const std::vector<Link>& links) {
  if (req.status != "pending") return std::nullopt;
  const auto link =
      std::find_if(links.begin(), links.end(), [&](const Link& l) { return l.link_id == req.link_id; });
  return PendingEntry{id,     req.link_id,          link == links.end() ? std::string() : link->name,
                      req.kind, req.to, std::to_string(req.sats), req.created, req.expires};
}

LinkEntry link_overview_entry(const WalletLinkState& state, const Link& link, int64_t now_ms) {
  return LinkEntry{link.link_id,
                   link.name,
                   link.phone_addresses,
                   std::to_string(link.daily_sats),
                   std::to_string(spent_today(state, link.link_id, now_ms, "")),
                   link.created,
                   link.revoked};
}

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
