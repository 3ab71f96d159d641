/*
 * Issues a new asset for the owner through the node's wallet. The handler checks access, the
 * application lock and the retyped name before it touches the wallet, then hands the issue to a
 * wallet session as callbacks and waits on a future for the outcome. Refusals made before the
 * session wipe the passphrase in place; after them it is moved into the session call.
 */
#include "shop_owner/issue_routes.h"

#include <future>
#include <memory>
#include <string>

#include "assets/asset_issue.h"
#include "base/record.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "home/app_lock.h"
#include "sending/wallet_sends.h"
#include "shop_server/device_roles.h"
#include "shop_server/gates.h"
#include "shop_server/json_body.h"
#include "shop_server/json_replies.h"
#include "shop_server/routes.h"
#include "wallet/unlocked_wallet.h"

namespace qs::shop_owner {

namespace {

// {"txid": <the issue routine's transaction reply>}
struct IssuedReply {
  Json txid;
};
BOOST_DESCRIBE_STRUCT(IssuedReply, (), (txid))
const RecordForm<IssuedReply>& record_form(Tag<IssuedReply>) {
  static const RecordForm<IssuedReply> form = described_form<IssuedReply>("IssuedReply");
  return form;
}

// The default reply is only a placeholder; the finishing callback replaces the whole outcome.
struct IssueOutcome {
  Result<Json> reply = Json();
  bool issue_ran = false;  // false: the wallet step refused, nothing was issued
};

// Call this on each early return taken while the body still owns the passphrase. With no
// passphrase given it does nothing.
void wipe_issue_passphrase(IssueBody& body) {
  if (body.passphrase) secure_wipe(*body.passphrase);
}

}  // namespace

ServerResponse admin_issue_route(const shop_server::ServerState& state, ServerRequest& request, IssueBody body) {
  if (auto deny = shop_server::owner_request_allowed(state, request)) {
    wipe_issue_passphrase(body);
    return shop_server::deny_reply(*deny);
  }
  if (app_lock_is_locked()) {
    wipe_issue_passphrase(body);
    return shop_server::error_reply(ErrorKind::Locked, kAppLockedText);
  }
  // The trimmed names serve only this comparison; the issue gets the name
  // as it came.
  if (trim_unicode_ws(body.confirm) != trim_unicode_ws(body.name)) {
    wipe_issue_passphrase(body);
    return shop_server::error_reply(ErrorKind::BadInput, kIssueConfirmMismatchText);
  }
  // The name is moved out here, so the comparison above has to come first. The passphrase stays in
  // the body until the session call.
  assets::IssueRequest issue{std::move(body.name),      body.qty,    body.units, body.reissuable,
                             std::move(body.ipfs_hash), std::nullopt};
  wallet::UnlockRules rules;
  rules.incorrect_is_wrong_passphrase = false;  // the node's text, unchanged
  // One wallet session from "getwalletinfo" through the relock, around the
  // whole issue; this request's own thread waits for it.
  auto ran = std::make_shared<bool>(false);
  // The finishing callback must run exactly once: a second set_value throws, and without one the
  // get below waits forever, because this function keeps the promise alive itself.
  auto answered = std::make_shared<std::promise<IssueOutcome>>();
  std::future<IssueOutcome> outcome_future = answered->get_future();
  wallet::with_unlocked_wallet(
      wallet::share_passphrase(std::move(body.passphrase)), rules,
      [issue = std::move(issue), ran](const wallet::WalletSession& session) -> Result<Json> {
        *ran = true;
        // The flag is set before this call, so a failed issue still counts as having run.
        return assets::issue_new_asset(session, issue);
      },
      [answered, ran](Result<Json> reply) { answered->set_value(IssueOutcome{std::move(reply), *ran}); });
  IssueOutcome outcome = outcome_future.get();
  if (outcome.reply) return shop_server::record_reply(HttpStatus::ok, IssuedReply{std::move(*outcome.reply)});
  // A node that refuses the issue gives Upstream; a wallet that never opened, say for a wrong
  // passphrase, gives BadInput. Both carry the message as it came.
  return shop_server::error_reply(outcome.issue_ran ? ErrorKind::Upstream : ErrorKind::BadInput,
                                  outcome.reply.message());
}

void register_issue_routes() {
  shop_server::claim_routes({{"/api/admin/issue", shop_server::gate::sealed, shop_server::AnswerWidth::records}});
  shop_server::add_route(shop_server::RouteGroup::owner, "POST", "/api/admin/issue", shop_server::gate::sealed,
                         shop_server::answers<IssuedReply>(),
                         shop_server::owner_json_route<IssueBody>(admin_issue_route));
}

}  // namespace qs::shop_owner
