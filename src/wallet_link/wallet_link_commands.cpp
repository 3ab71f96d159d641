/*
 * Binds the command names to the functions of the wallet link and hands the registration and the
 * settle hooks over as one subsystem. Calls that may wait are moved to the blocking pool, and the
 * rest run inline. Three commands take a passphrase and run as flows: they wrap it first, do the
 * work on the pool and pass the answer to `done`.
 */
#include "wallet_link/wallet_link_commands.h"

#include "base/record_write.h"
#include "commands/registry.h"
#include "runtime/runtime.h"
#include "wallet/wallet_flow.h"
#include "wallet_link/identity.h"
#include "wallet_link/link_actions.h"
#include "wallet_link/link_inbox.h"
#include "wallet_link/link_offer.h"
#include "wallet_link/link_overview.h"
#include "wallet_link/link_rules.h"
#include "wallet_link/link_spend.h"

namespace qs::wallet_link {

namespace {

// The body's outcome on the blocking pool, as the answer's JSON.
template <class F>
Result<Json> blocking_answer(F&& work) {
  // The outcome comes back finished, which is why the callers' closures may capture their locals
  // by reference. An error is moved on unchanged, and only a success is turned into JSON.
  auto outcome = rt_run_blocking(std::forward<F>(work));
  if (!outcome) return std::move(outcome).take_error();
  return record_json(*outcome);
}

void register_wallet_link_commands(Registry& r) {
  using namespace cmd;
  // Called inline without the pool, unlike the status command after it.
  r.add<IdentityPaths>("identity_paths", at_once, [] { return identity_paths(); });
  // Everything below waits on the node, the relays, the secret store or the
  // wallet-link lock: on the blocking pool.
  r.add<IdentityStatus>("identity_status", task, [] { return rt_run_blocking([] { return identity_status(); }); });
  r.add<LegacyRestored>("identity_restore_legacy_key", task,
                        [] { return rt_run_blocking([] { return identity_restore_legacy_key(); }); });
  r.add<PersonKeyAdopted>("identity_adopt_person_key", task,
                          [] { return rt_run_blocking([] { return adopt_person_key(); }); });
  // Reads without the lock: saves replace the file whole.
  r.add<LinkOverview>("wallet_link_list", at_once, [] { return link_overview(link_home(), link_now_ms()); });
  r.add<InboxOverview>("wallet_link_inbox", task, [] { return rt_run_blocking([] { return wallet_link_inbox(); }); });
  // `id` is a parameter of the outer lambda and is borrowed by the inner one, which holds because
  // rt_run_blocking returns only with the result. Work that outlived this call would need its own
  // copy.
  r.add<void>("wallet_link_refuse", task, args(text("id")),
              [](std::string id) { return rt_run_blocking([&] { return wallet_link_refuse(id); }); });
  r.add<void>("wallet_link_revoke", task, args(text("linkId")),
              [](std::string link_id) { return rt_run_blocking([&] { return wallet_link_revoke(link_id); }); });
  // The cancel runs inline and has no result to report.
  r.add<void>("wallet_link_cancel", at_once, [] { wallet_link_cancel(); });
  // The passphrase commands run as flows, which wipe the invoke's payload
  // once decoded.
  wallet::add_flow<Offer>(r, "wallet_link_offer", args(text("passphrase"), text("name")),
                          [](wallet::Done done, std::string&& passphrase, std::string&& name) {
                            // The passphrase is moved into its wrapper before any work starts, and
                            // the wrapper lives in this frame, so it outlasts the pool work that
                            // refers to it.
                            wallet::Passphrase secret(std::move(passphrase));
                            done(blocking_answer([&] { return wallet_link_offer(secret, name); }));
                          });
  r.add<Offer>("wallet_link_offer_again", task, [] { return rt_run_blocking([] { return wallet_link_offer_again(); }); });
  r.add<LinkConfirmed>("wallet_link_confirm", task, args(text("dailyRvn"), text("phoneName")),
                       [](std::string daily, std::string name) {
                         return rt_run_blocking([&] { return wallet_link_confirm(daily, name); });
                       });
  // Needs no passphrase. The fingerprint in this answer is what wallet_link_approve takes back,
  // which ties the approval to the transaction the owner was shown.
  r.add<SpendReview>("wallet_link_review", task, args(text("id")),
                     [](std::string id) { return rt_run_blocking([&] { return wallet_link_review(id); }); });
  wallet::add_flow<SpendApproved>(
      r, "wallet_link_approve", args(text("id"), text("fingerprint"), opt_text("passphrase")),
      [](wallet::Done done, std::string&& id, std::string&& fingerprint, std::optional<std::string>&& passphrase) {
        // The passphrase is optional in this flow only. An absent one is still wrapped and handed
        // on, so the case is dealt with in wallet_link_approve and not here.
        wallet::Passphrase secret(std::move(passphrase));
        done(blocking_answer([&] { return wallet_link_approve(id, fingerprint, secret); }));
      });
  // Answers with the same record type as wallet_link_list, so a caller can show the changed limit
  // without asking again.
  wallet::add_flow<LinkOverview>(
      r, "wallet_link_set_limit", args(text("linkId"), text("dailyRvn"), text("passphrase")),
      [](wallet::Done done, std::string&& link_id, std::string&& daily, std::string&& passphrase) {
        wallet::Passphrase secret(std::move(passphrase));
        done(blocking_answer([&] { return wallet_link_set_limit(link_id, daily, secret); }));
      });
}

}  // namespace

// Nothing is registered or installed by this call: both functions are only handed over, for the
// receiver of the Subsystem to run.
Subsystem wallet_link_subsystem() {
  return {.name = "wallet_link", .register_commands = register_wallet_link_commands, .install = [] {
            install_wallet_link_settle_hooks();
          }};
}

}  // namespace qs::wallet_link
