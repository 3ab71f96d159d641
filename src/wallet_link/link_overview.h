#pragma once
// What the owner sees of the wallet link: the requests waiting for a
// decision and every link with its limit and what it spent today. Amounts
// are decimal texts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "wallet_link/link_messages.h"
#include "wallet_link/wallet_link_records.h"

namespace qs::wallet_link {

struct PendingEntry {
  std::string id;
  std::string linkId;
  std::string phoneName;
  std::string kind;
  std::string to;
  std::string sats;
  int64_t created = 0;
  int64_t expires = 0;
};
const RecordForm<PendingEntry>& record_form(Tag<PendingEntry>);

struct LinkEntry {
  std::string linkId;
  std::string name;
  std::vector<std::string> phoneAddresses;
  std::string dailySats;
  std::string spentToday;
  int64_t created = 0;
  bool revoked = false;
};
const RecordForm<LinkEntry>& record_form(Tag<LinkEntry>);

struct LinkOverview {
  std::vector<PendingEntry> pending;
  std::vector<LinkEntry> links;
};
const RecordForm<LinkOverview>& record_form(Tag<LinkOverview>);

// The waiting offer as the owner sees it: no answer yet, withdrawn by the
// phone before the owner confirmed, or answered with the code to compare.
struct OfferWaiting {
  std::string stage = "waiting";
  int64_t expires = 0;
};
const RecordForm<OfferWaiting>& record_form(Tag<OfferWaiting>);
struct OfferCancelled {
  std::string stage = "cancelled";
};
const RecordForm<OfferCancelled>& record_form(Tag<OfferCancelled>);
struct OfferConfirm {
  std::string stage = "confirm";
  std::optional<std::string> code;  // null when none comes out
  std::string phoneKey;
  std::vector<std::string> phoneAddresses;
  Offer offer;
};
const RecordForm<OfferConfirm>& record_form(Tag<OfferConfirm>);
using OfferView = std::variant<OfferWaiting, OfferCancelled, OfferConfirm>;

// The inbox's answer: the overview, the pending offer's view (null without
// an offer) and how the fetch went.
struct InboxOverview {
  std::vector<PendingEntry> pending;
  std::vector<LinkEntry> links;
  std::optional<OfferView> offer;
  bool online = false;
  bool complete = false;
};
const RecordForm<InboxOverview>& record_form(Tag<InboxOverview>);

std::optional<PendingEntry> pending_request_entry(const std::string& id, const Req& req, const std::vector<Link>& links);
LinkEntry link_overview_entry(const WalletLinkState& state, const Link& link, int64_t now_ms);
LinkOverview link_overview_of(const WalletLinkState& state, int64_t now_ms);
// Loads the state under `home` (without the wallet-link lock: saves replace
// the file whole).
Result<LinkOverview> link_overview(const std::filesystem::path& home, int64_t now_ms);

}  // namespace qs::wallet_link
