/*
 * Compares the member-card assets the node knows with the records in the member book.
 * unclaimed_numbers lists the cards on the chain that no named record uses; rebuild_members adds a
 * blank record for each card in the wallet that the book lacks. Both select cards by the prefix
 * made from the shop's root name. Listing only reads a shared view, while rebuilding holds the
 * book's lock from load to save.
 */
#include "members/member_cards.h"

#include <algorithm>
#include <mutex>

#include "base/json.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "members/member_book.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "records/pruning.h"
#include "records/typed_orderings.h"

namespace qs::members {

namespace {

// Nameless records count here, unlike in assets_of_named_records, so a second rebuild does not add
// a restored card again.
std::vector<std::string> record_assets(const std::vector<Json>& records) {
  std::vector<std::string> out;
  for (const Json& r : records)
    if (const std::string* a = member_str(r, "asset")) out.push_back(*a);
  return out;
}

bool card_listed(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Lets unclaimed_numbers treat a failed call as no assets. rebuild_members does not use it and
// returns the node's error.
Json object_or_empty(Result<Json> answer) {
  return answer && answer->is_object() ? std::move(*answer) : Json::object();
}

// The empty name keeps the card among the unclaimed numbers until somebody registers it. Visits,
// memos, groups and extra are left out; upsert_member supplies empty ones when the card is
// registered.
Json restored_record(const std::string& asset, int64_t now) {
  Json r = Json::object();
  r["asset"] = asset;
  r["name"] = "";
  r["phone"] = "";
  r["kind"] = "period";
  r["expires"] = 0;
  r["visits_total"] = 0;
  r["visits_used"] = 0;
  r["frozen_at"] = 0;
  r["note"] = kRestoredNote;
  r["issued"] = now;
  r["updated"] = now;
  return r;
}

}  // namespace

// Owner tokens sharing the prefix are skipped, as they are not cards. Anything but an object gives
// an empty list.
std::vector<std::string> prefixed_asset_names(const Json& by_asset, std::string_view prefix) {
  std::vector<std::string> out;
  if (!by_asset.is_object()) return out;
  for (auto it = by_asset.begin(); it != by_asset.end(); ++it)
    if (std::string_view(it.key()).starts_with(prefix) && !is_owner_token(it.key())) out.push_back(it.key());
  return out;
}

// A name of white space alone counts as none.
std::vector<std::string> assets_of_named_records(const std::vector<Json>& records) {
  std::vector<std::string> out;
  for (const Json& r : records)
    if (const std::string* a = member_str(r, "asset"); a != nullptr && !trim_unicode_ws(member_text(r, "name")).empty())
      out.push_back(*a);
  return out;
}

BOOST_DESCRIBE_STRUCT(UnclaimedNumber, (), (asset, sold))
const RecordForm<UnclaimedNumber>& record_form(Tag<UnclaimedNumber>) {
  static const RecordForm<UnclaimedNumber> form = described_form<UnclaimedNumber>("UnclaimedNumber");
  return form;
}

BOOST_DESCRIBE_STRUCT(UnclaimedNumbers, (), (numbers, count))
const RecordForm<UnclaimedNumbers>& record_form(Tag<UnclaimedNumbers>) {
  static const RecordForm<UnclaimedNumbers> form = described_form<UnclaimedNumbers>("UnclaimedNumbers");
  return form;
}

BOOST_DESCRIBE_STRUCT(RebuiltBook, (), (found, restored, today))
const RecordForm<RebuiltBook>& record_form(Tag<RebuiltBook>) {
  static const RecordForm<RebuiltBook> form = described_form<RebuiltBook>("RebuiltBook");
  return form;
}

// " shop/ " gives "SHOP/M#". Trailing slashes go first, so the prefix has a single one before M#.
std::string member_card_prefix(std::string_view root) {
  std::string_view r = trim_unicode_ws(root);
  while (!r.empty() && r.back() == '/') r.remove_suffix(1);
  return to_upper_unicode(r) + "/M#";
}

UnclaimedNumbers unclaimed_numbers(std::string_view root) {
  const std::string prefix = member_card_prefix(root);
  const Json chain = object_or_empty(node_rpc("listassets", Json::array({prefix + "*", true, 500, 0})));
  const Json wallet = object_or_empty(node_rpc("listmyassets", Json::array()));
  // The temporary view keeps the records alive until this statement ends, and the names are copied
  // out by then.
  const std::vector<std::string> claimed = assets_of_named_records(*load_passes_view().records);
  UnclaimedNumbers out;
  for (const std::string& name : prefixed_asset_names(chain, prefix)) {
    if (card_listed(claimed, name)) continue;
    // A card that exists on the chain but is not in our wallet counts as sold: "SHOP/M#7", absent
    // from the wallet and from the named records, is listed with true.
    out.numbers.push_back({name, !wallet.contains(name)});
  }
  out.count = out.numbers.size();
  return out;
}

Result<RebuiltBook> rebuild_members(std::string_view root, int64_t now) {
  // Asked before the lock is taken, so a slow node does not hold up other changes to the book.
  auto wallet = node_rpc("listmyassets", Json::array());
  if (!wallet) return std::move(wallet).take_error();
  const std::string prefix = member_card_prefix(root);
  std::lock_guard lock(member_book_lock());
  PassBook book = load_passes();
  // Going on with the empty list would save a book of restored cards alone over the real one.
  if (book.unreadable) return fail(std::string(kBookUnreadable));
  const std::vector<std::string> known = record_assets(book.records);
  const std::vector<std::string> held = prefixed_asset_names(*wallet, prefix);
  // found counts every card held, recorded or not: with 5 held and 3 already in the book, found is
  // 5 and restored is 2.
  RebuiltBook out{.found = held.size(), .today = utc_yyyymmdd(now)};
  for (const std::string& card : held)
    if (!card_listed(known, card)) {
      book.records.push_back(restored_record(card, now));
      ++out.restored;
    }
  // With nothing restored the file is left alone, and so is its backup of the previous state.
  if (out.restored > 0)
    if (Status saved = save_passes(book.records); !saved) return std::move(saved).take_error();
  return out;
}

}  // namespace qs::members
