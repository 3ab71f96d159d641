/*
 * Carries one wizard step from check to recorded outcome, and later settles sends whose answer was
 * lost. An issue claims the process-wide flag, makes sure no send is in flight, looks for an
 * earlier call that went through, stores "sending" and mints inside the wallet session; the
 * session's callback stores the outcome, frees the flag and answers. If the outcome stays unknown,
 * the entry blocks further issues until the node shows the name or the wait runs out and the owner
 * declares it not sent.
 */
#include "creation/create_issue.h"

#include <atomic>
#include <memory>

#include "assets/asset_rights.h"
#include "assets/mint_journal.h"
#include "base/log.h"
#include "base/record_write.h"
#include "creation/create_history.h"
#include "creation/creation_queries.h"
#include "creation/creation_step.h"
#include "creation/history_steps.h"
#include "wallet/unlocked_wallet.h"

namespace qs::creation {

namespace {

// Clears the one-issue flag however the issue ends, a dropped task included.
// The answer path releases it before answering: other holders of the guard
// (the caller's frame, copies of the callback) may outlive the answer.
struct IssueGuard {
  IssueGuard() = default;
  IssueGuard(const IssueGuard&) = delete;
  IssueGuard& operator=(const IssueGuard&) = delete;
  ~IssueGuard() { release(); }
  void release() {
    // The exchange lets only the first release clear the flag. Without it, a guard destroyed late
    // would clear the flag that the next issue has since claimed.
    if (held.exchange(false)) issue_in_progress().store(false);
  }
  std::atomic<bool> held{true};
};

// Only logs: by now the send has had its outcome, and a failed history write must not turn that
// into a different answer.
void note_failure(std::string_view what, const Status& written) {
  if (!written) log_line("create", std::string(what) + " — " + written.message());
}

// What follows the node's answer; never changes the answer.
void record_outcome(const CreateIssueArgs& a, const std::vector<std::string>& history_names,
                    const Result<Json>& outcome) {
  // Both callers put a string `txid` into a successful outcome, which the read below relies on.
  if (outcome) {
    const std::string txid = (*outcome)["txid"].get<std::string>();
    if (a.ipfs_hash) note_failure("원본 지문을 기록하지 못함", record_file_fingerprint(*a.ipfs_hash));
    if (a.history_id) {
      if (a.step == "brand")
        (void)mark_history_brand_sent(*a.history_id, txid);
      else
        (void)mark_history_done(*a.history_id, a.names, txid);
    }
    return;
  }
  // An unknown send may have gone through, so the file's fingerprint is recorded as for a success
  // and the entry stays in flight. Any other error kind counts as nothing sent: no fingerprint,
  // and the entry goes back to its earlier status.
  if (outcome.error_kind() == ErrorKind::SentUnknown) {
    if (a.ipfs_hash) note_failure("원본 지문을 기록하지 못함", record_file_fingerprint(*a.ipfs_hash));
    if (a.history_id)
      note_failure("보냈는지 모름을 기록하지 못함", mark_history_sent_unknown(*a.history_id, a.step, history_names));
  } else if (a.history_id) {
    note_failure("보내기 전 상태로 되돌리지 못함", revert_history_send(*a.history_id));
  }
}

}  // namespace

void run_create_issue(CreateIssueArgs a, wallet::SharedPassphrase passphrase, wallet::Done done) {
  // Ends the issue before the wallet session starts. It uses `passphrase` and `done` by reference,
  // so it must not be called once they have been moved into with_unlocked_wallet.
  const auto refuse = [&](Error error) {
    passphrase->wipe();
    done(std::move(error));
  };
  // The step is checked twice. This pass, without a change address, validates the input and yields
  // the method needed to look up the right; the second builds the request with the address that
  // right was found at. names[0] is read only after this pass has succeeded.
  auto first = check_creation_step(a.step, a.brand, a.names, a.quantity, a.ipfs_hash, std::nullopt);
  if (!first) return refuse(std::move(first).take_error());

  const std::string rights_name = a.step == "ticket" ? a.names[0] : a.brand;
  std::optional<assets::OwnerTokenPosition> rights = assets::check_asset_right(first->method, rights_name);
  // Finding no right does not refuse the step here; the second check just gets no change address.
  const std::optional<std::string> change = rights ? rights->address : std::nullopt;
  auto request = check_creation_step(a.step, a.brand, a.names, a.quantity, a.ipfs_hash, change);
  if (!request) return refuse(std::move(request).take_error());

  bool idle = false;
  // Claimed atomically, so of two issues started together one is refused. The guard is made only
  // after the claim succeeds; made earlier, a busy refusal would clear the other issue's flag.
  if (!issue_in_progress().compare_exchange_strong(idle, true)) return refuse(fail(std::string(kIssueBusyText)));
  auto guard = std::make_shared<IssueGuard>();

  // Runs with the flag held, so no second issue can slip in between this check and the "sending"
  // mark below.
  if (auto free = check_no_send_in_flight(); !free) return refuse(std::move(free).take_error());
  // A brand step stores no names; resolve_unknown_send then takes the name to look for from the
  // entry's `brand`.
  const std::vector<std::string> history_names = a.step == "brand" ? std::vector<std::string>{} : a.names;
  // Through the payout journal, in the lane of the first name the step makes.
  auto call = std::make_shared<assets::MintCall>(assets::MintCall{
      .method = request->method,
      .params = std::move(request->params),
      .name = a.step == "brand" ? a.brand : a.names[0],
      .qty = a.step == "ticket" ? Amount::from_sats(static_cast<std::int64_t>(a.quantity) * Amount::kPerRvn)
                                : Amount::from_sats(Amount::kPerRvn),
      .no_txid_text = std::string(kNoTxidText)});
  // An earlier call of this step whose answer was lost and that went
  // through is the answer: the name it made is no longer free.
  auto earlier = assets::mint_found_earlier(*call);
  if (!earlier) return refuse(std::move(earlier).take_error());
  // Nothing is sent here, so the passphrase is wiped without opening a session. This has to come
  // before the name check below, which would refuse the very name the earlier call made.
  if (*earlier) {
    passphrase->wipe();
    const Result<Json> outcome = Json{{"txid", (*earlier)->txid}};
    record_outcome(a, history_names, outcome);
    guard->release();
    return done(assets::mint_result(**earlier, rights));
  }
  // A brand whose owner token the wallet holds is used as it is: nothing
  // is sent, nothing burns.
  if (a.step == "brand") {
    // The owner token's name is the brand plus "!": for a brand ART the wallet is asked about
    // "ART!".
    auto held = wallet_holds_asset(a.brand + "!");
    if (!held) return refuse(std::move(held).take_error());
    if (*held) {
      passphrase->wipe();
      // The txid is empty because there is no transaction. Moving the entry on is the only effect
      // of this path, so a failed write becomes the answer rather than a log line.
      Status moved = a.history_id ? mark_history_brand_sent(*a.history_id, "") : Status();
      guard->release();
      if (!moved) return done(std::move(moved).take_error());
      return done(record_json(assets::TxidNoRight{.txid = "", .say = std::string(kBrandHeldText)}));
    }
  }
  const std::string probe = a.step == "brand" ? a.brand : a.names[0];
  auto exists = asset_name_exists(probe);
  if (!exists) return refuse(std::move(exists).take_error());
  if (*exists) return refuse(fail(std::string(kAlreadyThereText)));
  // Stored after the last check that can refuse, so refusals above leave nothing to revert, and
  // before the session, so a process that ends mid-send leaves a trace. If this write fails,
  // nothing is sent.
  if (a.history_id)
    if (auto marked = mark_history_sending(*a.history_id, a.step, history_names); !marked)
      return refuse(std::move(marked).take_error());

  wallet::UnlockRules rules;
  rules.seconds = 30;
  rules.incorrect_is_wrong_passphrase = false;
  wallet::with_unlocked_wallet(
      std::move(passphrase), rules,
      [call](const wallet::WalletSession&) -> Result<Json> {
        auto sent = assets::mint_once(*call);
        if (!sent) return std::move(sent).take_error();
        return Json{{"txid", std::move(sent->txid)}, {"again", sent->again}};
      },
      [a = std::move(a), history_names, rights, guard, done = std::move(done)](Result<Json> outcome) mutable {
        // The outcome is stored while the flag is still held, so the next issue's in-flight check
        // sees it. It also has to precede the answer, which moves the error out of `outcome`.
        record_outcome(a, history_names, outcome);
        Result<Json> answer =
            outcome ? Result<Json>(assets::mint_result(
                          {(*outcome)["txid"].get<std::string>(), (*outcome)["again"].get<bool>()}, rights))
                    : Result<Json>(std::move(outcome).take_error());
        // Freed before answering, so a caller that starts the next step from within `done` is not
        // refused as busy.
        guard->release();
        done(std::move(answer));
      });
}

Result<std::string> begin_creation(const Json& entry) {
  auto id = begin_create_history(entry);
  if (!id) return id;
  const Json* brand = entry.is_object() && entry.contains("brand") ? &entry["brand"] : nullptr;
  // A node failure makes the test false and the new id is still returned; the brand step then
  // repeats the wallet check.
  if (brand && brand->is_string())
    if (auto held = wallet_holds_asset(brand->get<std::string>() + "!"); held && *held)
      note_failure("브랜드를 지갑의 것으로 기록하지 못함", mark_history_brand_sent(*id, ""));
  return id;
}

const RecordForm<SendSettled>& record_form(Tag<SendSettled>) {
  static const RecordForm<SendSettled> form{"SendSettled",
                                            {{"state", &SendSettled::state}, {"entry", &SendSettled::entry}}};
  return form;
}

const RecordForm<SendOpen>& record_form(Tag<SendOpen>) {
  static const RecordForm<SendOpen> form{"SendOpen", {{"state", &SendOpen::state}, {"waited", &SendOpen::waited}}};
  return form;
}

Result<SendResolved> resolve_unknown_send(const std::string& id) {
  if (!is_history_id(id)) return fail(std::string(kBadIdText));
  auto entry = get_create_history_entry(id);
  if (!entry) return std::move(entry).take_error();
  const auto status = [](const Json& e) { return e.contains("status") ? e["status"] : Json(); };
  const auto settled = [&](const Json& e) { return SendResolved(SendSettled{status(e), e}); };
  // With the flag set the send may still be running, so the entry is answered as it stands.
  // Otherwise find_unresolved_creation is called only for its effect on the stored history, and
  // the entry is read again because its status may have changed.
  if (status(*entry) == "sending") {
    if (issue_in_progress().load()) return settled(*entry);
    if (auto found = find_unresolved_creation(); !found) return std::move(found).take_error();
    entry = get_create_history_entry(id);
    if (!entry) return std::move(entry).take_error();
  }
  if (status(*entry) != "sent-unknown") return settled(*entry);

  // A copy, not a reference, because `entry` is assigned anew further down.
  const Json unknown = entry->contains("unknown") ? (*entry)["unknown"] : Json();
  const std::string step =
      unknown.is_object() && unknown.contains("step") && unknown["step"].is_string() ? unknown["step"].get<std::string>() : "";
  std::vector<std::string> names;
  if (unknown.is_object() && unknown.contains("names") && unknown["names"].is_array())
    for (const Json& n : unknown["names"])
      if (n.is_string()) names.push_back(n.get<std::string>());
  std::string probe;
  // A brand is looked for by its owner token, other steps by their first name. A missing brand
  // leaves just "!", which the length test below refuses together with an empty probe.
  if (step == "brand")
    probe = (entry->contains("brand") && (*entry)["brand"].is_string() ? (*entry)["brand"].get<std::string>() : "") + "!";
  else if (!names.empty())
    probe = names[0];
  if (probe.size() <= 1) return fail(std::string(kEntryMissingText));

  auto exists = asset_name_exists(probe);
  if (!exists) return std::move(exists).take_error();
  if (*exists) {
    // The name exists, so the send went through; its txid was lost with the answer and is stored
    // empty. The entry is then read again so that the reply shows the new status.
    Status moved = step == "brand" ? mark_history_brand_sent(id, "") : mark_history_done(id, names, "");
    if (!moved) return std::move(moved).take_error();
    entry = get_create_history_entry(id);
    if (!entry) return std::move(entry).take_error();
    return settled(*entry);
  }
  // With `at` 1000, a clock of 4599 gives 3599 and "unknown", while 4600 gives 3600 and
  // "not-sent". A missing `at` reads as 0, so the wait counts as long over.
  const std::int64_t waited = history_now() - history_time(unknown, "at");
  return SendResolved(SendOpen{waited <= kUnknownWaitSeconds ? "unknown" : "not-sent", waited});
}

Status resolve_not_sent(const std::string& id) {
  // Checks afresh instead of relying on an earlier reply, since the name may have appeared on the
  // node in the meantime.
  auto checked = resolve_unknown_send(id);
  if (!checked) return std::move(checked).take_error();
  // Both alternatives have a `state` member, a Json in one and a string in the other, so one
  // generic lambda serves both.
  if (std::visit([](const auto& found) { return found.state == "not-sent"; }, *checked))
    return mark_history_not_sent(id);
  return fail(std::string(kStillUnknownText));
}

}  // namespace qs::creation
