/*
 * Finds out what became of a payout whose answer was lost, and frees its lane once that is known.
 * payout_settle_pending takes the guard, reads the marker, looks for a done record and then asks
 * the node through find_pending_payment, which picks one way of searching from what the marker
 * holds. A payment found is recorded, one still missing after the settle time is given up, and
 * doubt leaves the marker in place. payout_send_ack_or_settle tries an acknowledgement first and
 * turns the outcome into a reply. Hooks, matchers and the distribution teller are registered at
 * run time in one table behind a mutex.
 */
#include "payout/payout_settle.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>

#include "base/clock.h"
#include "base/never_destroyed.h"
#include "base/record.h"
#include "payout/payout_files.h"
#include "payout/payout_journal.h"

namespace qs::payout {

namespace {

// Whole satoshis of an amount's size, for comparing amounts the node and
// the body each wrote as a decimal (the node writes a payment out of the
// wallet as negative).
std::int64_t magnitude_sats(Amount amount) { return amount.is_negative() ? (-amount).sats() : amount.sats(); }

// One wallet transaction as the listings show what it sent.
struct SentTx {
  std::int64_t time = 0;
  std::int64_t confirmations = 0;
  bool abandoned = false;
  bool unreadable = false;  // an entry of it the search cannot weigh
  std::string comment;      // the wallet's comment on it
  std::vector<PayoutOutput> outputs;
};

// Adds a listing's "send" entries to their transactions.
void gather_sent(const Json& entries, const char* address_key, bool assets, std::map<std::string, SentTx>& into) {
  if (!entries.is_array()) return;
  for (const Json& e : entries) {
    if (text_member(e, "category") != "send") continue;
    const std::string txid = text_member(e, "txid");
    if (!payout_txid_valid(txid)) continue;
    // The wallet lists one entry per output, so entries are merged by txid. Time, confirmations
    // and comment belong to the transaction and are simply overwritten, while `abandoned` and
    // `unreadable` are only ever set, so a single entry is enough to mark it.
    SentTx& tx = into[txid];
    tx.time = int_member(e, "time", 0);
    tx.confirmations = int_member(e, "confirmations", 0);
    tx.comment = text_member(e, "comment");
    if (const Json* abandoned = member_of(e, "abandoned");
        abandoned && abandoned->is_boolean() && abandoned->get<bool>())
      tx.abandoned = true;
    const Json* amount = member_of(e, "amount");
    const std::optional<Amount> sent =
        amount && amount->is_number() ? amount_from_rvn(amount->get<double>()) : std::nullopt;
    const std::string asset = assets ? text_member(e, "asset_name") : std::string();
    if (!sent || (assets && asset.empty())) {
      // Marks the whole transaction: compared by its readable outputs alone, it could pass for a
      // smaller payout.
      tx.unreadable = true;
      continue;
    }
    // The listing's -1.5 is stored as 150000000 satoshis, so it can equal the positive amount read
    // from the body.
    tx.outputs.push_back(
        {std::string(ascii_trimmed(text_member(e, address_key))), asset, Amount::from_sats(magnitude_sats(*sent))});
  }
}

// The transactions that pay exactly what the marker says, in its window,
// that the node took and no record holds.
std::vector<std::string> matching_txids(const PendingPayout& pending, std::map<std::string, SentTx>& sent,
                                        const std::unordered_set<std::string>& taken,
                                        const std::unordered_set<std::string>& mempool) {
  std::vector<std::string> out;
  for (auto& [txid, tx] : sent) {
    // An abandoned transaction pays nobody, and one a record holds has already settled another
    // payout.
    if (tx.abandoned || taken.count(txid) != 0) continue;
    // Negative confirmations mean a conflict with the chain. At zero, the wallet's listing alone
    // does not show that the node took the transaction, so it must also be in the mempool.
    if (tx.confirmations < 0 || (tx.confirmations == 0 && mempool.count(txid) == 0)) continue;
    // The payout's id as the wallet's comment: only the call that carried
    // it made this payment, whatever else pays the same.
    if (!pending.wallet_comment.empty()) {
      // Decides before the tests for readability, time and outputs, none of which apply to a
      // payment that carries a comment. A transaction without the right comment is passed over
      // even when it pays the same.
      if (tx.comment == pending.wallet_comment) out.push_back(txid);
      continue;
    }
    if (tx.unreadable) continue;
    // Both bounds count from the marker's modification time. Without them an older or much later
    // payment of the same outputs would match.
    if (tx.time < pending.since - kPayoutClockSlackSeconds || tx.time > pending.since + kPayoutLateSeconds) continue;
    // Paying 2 RVN to A out of B's 10 may be listed as 2 to A and 7.99 back to B. Taking B's RVN
    // entry out leaves the one output the body names.
    if (!pending.change_address.empty())
      std::erase_if(tx.outputs,
                    [&](const PayoutOutput& o) { return o.asset.empty() && o.address == pending.change_address; });
    std::sort(tx.outputs.begin(), tx.outputs.end());
    if (tx.outputs == pending.outputs) out.push_back(txid);
  }
  return out;
}

// The payment in the node's wallet, none when it is not there, or the node's
// failure. Two candidates are no answer: the payout waits.
Result<std::optional<std::string>> find_pending_payment(const fs::path& folder, const PendingPayout& pending) {
  // The ways of searching are tried in a fixed order, and the first that applies decides alone:
  // signed txid, distribution, the kind's matcher, then the listings. A signed txid is not
  // compared with the recorded ones, since it already names this payment exactly.
  if (!pending.signed_txid.empty()) {
    auto has = node_has_transaction(pending.signed_txid);
    if (!has) return std::move(has).take_error();
    return *has ? std::optional<std::string>(pending.signed_txid) : std::optional<std::string>();
  }
  if (!pending.distribution.is_null()) {
    auto status = node_rpc("getdistributestatus", pending.distribution);
    if (!status) return std::move(status).take_error();
    // "Distribution not found" (or the index-off text): the node made none.
    if (!status->is_object()) return std::optional<std::string>();
    std::string key = distribution_key(pending.body);
    auto recorded = recorded_txids(folder);
    if (!recorded) return std::move(recorded).take_error();
    // A distribution with the same body has the same key. When that key is recorded, the node's
    // answer is counted as the earlier distribution, and this one has not been found.
    if (recorded->count(key) != 0) return std::optional<std::string>();
    return std::optional<std::string>(std::move(key));
  }
  if (const PayoutMatcher matcher = payout_matcher(pending.kind)) {
    auto candidates = matcher(pending);
    if (!candidates) return std::move(candidates).take_error();
    auto claimed = recorded_txids(folder);
    if (!claimed) return std::move(claimed).take_error();
    std::erase_if(*candidates, [&](const std::string& t) { return claimed->count(t) != 0; });
    // Sorted and made unique before counting, so a transaction the matcher names twice is still
    // one candidate and not an ambiguity.
    std::sort(candidates->begin(), candidates->end());
    candidates->erase(std::unique(candidates->begin(), candidates->end()), candidates->end());
    if (candidates->size() > 1) return unconfirmed_payout_error(pending);
    if (candidates->empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(candidates->front()));
  }
  // With nothing to compare there is no reason to ask the node; payout_settle_pending then keeps
  // such a payout waiting, however old it is.
  if (pending.outputs.empty()) return std::optional<std::string>();
  // A failure here ends the search. Without knowing which transactions are claimed, this payout
  // could be settled by another one's payment.
  auto taken = recorded_txids(folder);
  if (!taken) return std::move(taken).take_error();
  auto mempool = node_mempool_txids();
  if (!mempool) return std::move(mempool).take_error();
  // One asset output sends the whole search to the asset listing; otherwise only the RVN listing
  // is read.
  const bool assets = std::any_of(pending.outputs.begin(), pending.outputs.end(),
                                  [](const PayoutOutput& o) { return !o.asset.empty(); });
  std::map<std::string, SentTx> sent;
  if (assets) {
    auto since = node_rpc("listsinceblock", Json::array());
    if (!since) return std::move(since).take_error();
    if (const Json* list = member_of(*since, "asset_transactions")) gather_sent(*list, "destination", true, sent);
  } else {
    // Newest first, a page at a time, until the pages reach back past the
    // marker; one transaction's entries may lie on two pages.
    constexpr int kPage = 100;
    // The loop reads at most 100 pages of 100 entries, 10000 in all.
    for (int skip = 0; skip < 100 * kPage; skip += kPage) {
      auto page = node_rpc("listtransactions", Json::array({"*", kPage, skip, true}));
      if (!page) return std::move(page).take_error();
      if (!page->is_array()) break;
      gather_sent(*page, "address", false, sent);
      // An entry without a time counts as 0, so paging stops after its page. A page shorter than
      // 100 entries is the last one.
      std::int64_t oldest = INT64_MAX;
      for (const Json& e : *page) oldest = std::min(oldest, int_member(e, "time", 0));
      if (static_cast<int>(page->size()) < kPage || oldest < pending.since - kPayoutClockSlackSeconds) break;
    }
  }
  const std::vector<std::string> found = matching_txids(pending, sent, *taken, *mempool);
  if (found.size() > 1) return unconfirmed_payout_error(pending);
  if (found.empty()) return std::optional<std::string>();
  return std::optional<std::string>(found.front());
}

}  // namespace

Result<PayoutSettled> payout_settle_pending(const fs::path& folder, std::string_view kind,
                                            const PayoutSettleHooks& hooks, std::string_view scope) {
  // Checked before any path is built, because the kind becomes part of the file names unescaped.
  if (!payout_name_valid(kind) || !payout_scope_valid(scope))
    return fail(ErrorKind::BadInput, text_of(kPayoutIdErrorText));
  // The caller's hook goes before the registered one, chosen separately for `found` and
  // `given_up`: passing only one leaves the other registered hook in force.
  const PayoutSettleHooks own = payout_settle_hooks(kind);
  const PayoutFoundHook& on_found = hooks.found ? hooks.found : own.found;
  const PayoutGivenUpHook& on_given_up = hooks.given_up ? hooks.given_up : own.given_up;
  std::error_code ec;
  // The guard's file lies in this folder too, so without the folder there is neither a lock to
  // take nor a marker to settle.
  if (!fs::is_directory(folder, ec)) return PayoutSettled{};
  // Taken before the marker is read and kept in a local until return, so no begin or
  // acknowledgement of this lane can change the marker during the search.
  auto guard = payout_guard_acquire(folder, lane_of(kind, scope));
  if (!guard) return std::move(guard).take_error();
  auto read = payout_pending(folder, kind, scope);
  if (!read) return std::move(read).take_error();
  if (!*read) return PayoutSettled{};
  PayoutSettled out;
  out.pending = std::move(**read);
  // Refers into `out`, so out.pending must not be assigned again while `p` is in use.
  const PendingPayout& p = *out.pending;
  const fs::path marker = pending_path_of(folder, kind, scope);
  // Removing the marker opens the lane to the next payout, so this runs only once the outcome is
  // certain. If the removal fails, the caller gets the unconfirmed error and the lane stays
  // closed.
  auto free_kind = [&]() -> Status {
    if (!remove_file(marker)) return unconfirmed();
    flush_folder(folder);
    return {};
  };

  // Recorded already, only never acknowledged.
  if (payout_name_valid(p.id)) {
    // A record may exist beside its marker when the payout was recorded but not acknowledged. A
    // matching one answers without asking the node and without calling the found hook.
    DoneRead done = read_done(done_path_of(folder, kind, p.id), p.body);
    if (done.match == DoneMatch::Matches) {
      if (Status freed = free_kind(); !freed) return std::move(freed).take_error();
      out.outcome = PayoutSettled::Outcome::paid;
      out.txid = std::move(done.txid);
      return out;
    }
    // One that cannot be read may hold this payout: it is not written
    // over, and the payout waits until it reads.
    if (done.match == DoneMatch::Unreadable) {
      out.outcome = PayoutSettled::Outcome::waiting;
      return out;
    }
  }
  auto waiting = [&] {
    out.outcome = PayoutSettled::Outcome::waiting;
    return out;
  };
  // Covers a marker with an unusable first line, including the id that payout_pending empties for
  // a malformed txid. Such an id cannot name a done record.
  if (!payout_name_valid(p.id)) return waiting();
  auto found = find_pending_payment(folder, p);
  // A node that fails to answer and an ambiguous match both end as waiting: neither shows whether
  // the money went out.
  if (!found) return waiting();
  if (*found) {
    // Runs before the payment is recorded. When the hook fails, the marker is still there and the
    // next settle calls it again with the same payment, so a hook has to bear being repeated.
    if (on_found)
      if (Status kept = on_found(p, **found); !kept) return std::move(kept).take_error();
    PayoutGuard entry{marker, done_path_of(folder, kind, p.id), p.body};
    if (Status finished = payout_journal_finish(std::move(entry), **found); !finished)
      return std::move(finished).take_error();
    flush_folder(folder);
    out.outcome = PayoutSettled::Outcome::paid;
    out.txid = std::move(**found);
    return out;
  }
  // A body this program did not write cannot be looked for: it waits.
  if (p.outputs.empty() && p.distribution.is_null() && p.signed_txid.empty() && !payout_matcher(kind)) return waiting();
  // A payment missing from the node's answer may only be late while the marker is young. Once
  // kPayoutSettleSeconds have passed, its absence is taken to mean that it was not sent.
  if (now_unix() < p.since + kPayoutSettleSeconds) return waiting();
  // Called while the marker still exists, so a failed hook leaves the payout pending and a later
  // settle tries again. It can also run twice when the marker's removal fails afterwards.
  if (on_given_up)
    if (Status kept = on_given_up(p); !kept) return std::move(kept).take_error();
  if (Status freed = free_kind(); !freed) return std::move(freed).take_error();
  out.outcome = PayoutSettled::Outcome::aborted;
  return out;
}

const RecordForm<SendSettled>& record_form(Tag<SendSettled>) {
  using S = SendSettled;
  // Built on the first call and shared from then on. Only txid and txids are marked omit_absent.
  static const RecordForm<S> form{"SendSettled",
                                  {{"settled", &S::settled},
                                   {"kind", &S::kind},
                                   {"id", &S::id},
                                   {"asset", &S::asset},
                                   {"address", &S::address},
                                   {"amount", &S::amount},
                                   {"since", &S::since},
                                   {"txid", &S::txid, omit_absent},
                                   {"txids", &S::txids, omit_absent},
                                   {"say", &S::say}}};
  return form;
}

namespace {

// `mu` guards all three members. The transparent std::less<> lets the maps be searched by
// string_view without building a string.
struct FoundHooks {
  std::mutex mu;
  std::map<std::string, PayoutSettleHooks, std::less<>> hooks;
  std::map<std::string, PayoutMatcher, std::less<>> matchers;
  DistributionTeller teller;
};
FoundHooks& found_hooks() {
  // Constructed on first use, so a registration made during static initialization works whatever
  // the order of the source files.
  static NeverDestroyed<FoundHooks> hooks;
  return *hooks;
}

}  // namespace

namespace {

// One kind's entry of a table of hooks, under the tables' lock.
template <class Hook>
void set_kind_hook(std::map<std::string, Hook, std::less<>> FoundHooks::*table, std::string_view kind, Hook hook) {
  FoundHooks& h = found_hooks();
  // A second registration for the same kind replaces the first.
  std::lock_guard lock(h.mu);
  (h.*table)[std::string(kind)] = std::move(hook);
}
template <class Hook>
Hook kind_hook(std::map<std::string, Hook, std::less<>> FoundHooks::*table, std::string_view kind) {
  FoundHooks& h = found_hooks();
  std::lock_guard lock(h.mu);
  auto it = (h.*table).find(kind);
  // Returns a copy, so the hook runs after the lock is released and may itself register or look up
  // hooks without a deadlock. A kind without an entry gives an empty hook, which callers test
  // before calling.
  return it == (h.*table).end() ? Hook() : it->second;
}

}  // namespace

void set_payout_matcher(std::string_view kind, PayoutMatcher matcher) {
  set_kind_hook(&FoundHooks::matchers, kind, std::move(matcher));
}

PayoutMatcher payout_matcher(std::string_view kind) { return kind_hook(&FoundHooks::matchers, kind); }

void set_payout_settle_hooks(std::string_view kind, PayoutSettleHooks hooks) {
  set_kind_hook(&FoundHooks::hooks, kind, std::move(hooks));
}

PayoutSettleHooks payout_settle_hooks(std::string_view kind) { return kind_hook(&FoundHooks::hooks, kind); }

void set_distribution_teller(DistributionTeller teller) {
  FoundHooks& h = found_hooks();
  std::lock_guard lock(h.mu);
  h.teller = std::move(teller);
}

namespace {

DistributionTeller distribution_teller() {
  FoundHooks& h = found_hooks();
  std::lock_guard lock(h.mu);
  // Copied under the lock for the same reason as in kind_hook: the teller is called without
  // holding it.
  return h.teller;
}

}  // namespace

Result<std::optional<SendSettled>> payout_send_ack_or_settle(std::string_view id, std::string_view kind,
                                                             std::string_view scope) {
  const fs::path folder = payout_folder();
  // The acknowledgement comes first, and when it succeeds there is nothing to settle and the
  // result is empty. Bad input is returned at once; any other refusal leads to the settle.
  Status acked = payout_journal_ack(folder, kind, id, scope);
  if (acked) return std::optional<SendSettled>();
  if (acked.error_kind() == ErrorKind::BadInput) return std::move(acked).take_error();
  // The empty hooks leave the choice to those registered for the kind. The settle works on
  // whatever the lane holds, which may be another id than the one asked for.
  auto settled = payout_settle_pending(folder, kind, {}, scope);
  if (!settled) return std::move(settled).take_error();
  using Outcome = PayoutSettled::Outcome;
  // A done record that exists, or cannot be read, brings back the acknowledgement's own error,
  // since in both cases something may have been paid.
  if (settled->outcome == Outcome::none) {
    // No marker: with no done record of the id either, nothing of it went
    // out (the node refused it, or it was never begun).
    return read_file(done_path_of(folder, kind, id), kSettingsMost)
        .match([&](std::string) { return std::move(acked).take_error(); },
               [] { return fail(ErrorKind::NotFound, std::string(kNothingPendingText)); },
               [&](std::string) { return std::move(acked).take_error(); });
  }
  if (settled->outcome == Outcome::waiting) return unconfirmed_payout_error(*settled->pending);
  // `pending` is filled for every outcome but none, which has returned above.
  const PendingPayout& p = *settled->pending;
  // Kind and id are taken from the marker and not from the arguments, so the reply names the
  // payout that was really settled. For a distribution, `settled` is replaced below.
  SendSettled o{.settled = settled->outcome == Outcome::paid ? "paid" : "aborted",
                .kind = p.kind,
                .id = p.id,
                .asset = p.asset.empty() ? std::nullopt : std::optional<std::string>(p.asset),
                .address = p.address,
                .amount = p.amount,
                .since = p.since};
  if (settled->outcome == Outcome::paid && !p.distribution.is_null()) {
    // The node's record says only that it was made, never that it paid.
    const DistributionTeller tell = distribution_teller();
    DistributionTold told = tell ? tell(p) : DistributionTold{.say = std::string(kDistributionFoundText)};
    using Told = DistributionTold::Outcome;
    // Whatever is not paid, waiting or unsure is reported as "unpaid".
    o.settled = told.outcome == Told::paid      ? "paid"
                : told.outcome == Told::waiting ? "waiting"
                : told.outcome == Told::unsure  ? "unsure"
                                                : "unpaid";
    // The distribution's key is not put into `txid`, because it is no wallet transaction; only the
    // txids the teller gives are passed on.
    o.txids = std::move(told.txids);
    o.say = std::move(told.say);
  } else if (settled->outcome == Outcome::paid) {
    // Reached only with a real txid, the distributions having been handled above.
    note_own_spend_txid(settled->txid);
    o.txid = settled->txid;
    o.say = std::string(kPendingFoundText) + settled->txid;
  } else {
    o.say = std::string(kPendingAbortedText);
  }
  return std::optional<SendSettled>(std::move(o));
}

}  // namespace qs::payout
