/*
 * Answers the two staff refund requests over HTTP by handing the work to callback-style code and
 * blocking the request's thread on a promise until the result arrives. The device's role is
 * checked before anything else, and a refund also needs the app unlocked. A passphrase is either
 * wiped on an early refusal or handed on with the refund.
 */
#include "refunds/refund_routes.h"

#include <future>

#include "base/clock.h"
#include "base/record_write.h"
#include "crypto/secure.h"
#include "home/app_lock.h"
#include "runtime/runtime.h"
#include "sending/wallet_sends.h"
#include "refunds/staff_refund.h"
#include "shop_server/device_roles.h"
#include "shop_server/gates.h"
#include "shop_server/json_body.h"
#include "shop_server/json_replies.h"
#include "shop_server/routes.h"

namespace qs::refunds {

namespace {

// A clock set before 1970 counts as 0.
std::int64_t route_now() { return std::max<std::int64_t>(now_unix(), 0); }

}  // namespace

ServerResponse staff_refund_post(const shop_server::ServerState& state, ServerRequest& request, StaffRefundBody body) {
  if (auto deny = shop_server::role_request_denied(state, request, kStaffRefundPath)) {
    // The refund that would take over the passphrase is not started on this path, so it is wiped
    // here.
    if (body.passphrase) secure_wipe(*body.passphrase);
    return shop_server::deny_reply(*deny);
  }
  if (app_lock_is_locked()) {
    if (body.passphrase) secure_wipe(*body.passphrase);
    return shop_server::error_reply(ErrorKind::Locked, sending::kAppLockedPhoneText);
  }
  // These values are positional and must follow the order in which StaffRefundRequest declares its
  // fields.
  StaffRefundRequest refund{std::move(body.to), body.krw,  std::move(body.reason), route_now(),
                            std::move(body.order_address), std::move(body.request_id)};
  // The refund waits for its lock and the wallet session on the runtime;
  // this request's own thread waits for the answer.
  std::promise<StaffRefundOutcome> answered;
  // The future is taken before the promise is moved away; a moved-from promise has no state left
  // and get_future would throw.
  auto outcome_future = answered.get_future();
  // A promise cannot be copied, so the callback holds it through a shared pointer, which also
  // keeps it alive until the answer.
  auto answer = std::make_shared<std::promise<StaffRefundOutcome>>(std::move(answered));
  run_staff_refund(std::move(refund), wallet::share_passphrase(std::move(body.passphrase)),
                   [answer](StaffRefundOutcome outcome) { answer->set_value(std::move(outcome)); });
  // The callback must run exactly once: a second set_value throws, and dropping the callback
  // uncalled makes this get throw.
  StaffRefundOutcome outcome = outcome_future.get();
  if (outcome.success) return shop_server::json_value_render(*outcome.success);
  // Any failure gets status 400; what went wrong is told in the body.
  return shop_server::json_reply(HttpStatus::bad_request, staff_refund_failure_body(outcome.failure));
}

ServerResponse staff_refund_limits_get(const shop_server::ServerState& state, ServerRequest& request) {
  if (auto deny = shop_server::role_request_denied(state, request, kStaffRefundLimitsPath))
    return shop_server::deny_reply(*deny);
  std::promise<Json> answered;
  auto reply_future = answered.get_future();
  auto answer = std::make_shared<std::promise<Json>>(std::move(answered));
  rt_spawn([answer] {
    // The reply is turned into JSON inside the callback, so only the finished value crosses to the
    // waiting thread.
    staff_refund_limits(route_now(), [answer](StaffRefundLimitsReply reply) { answer->set_value(record_json(reply)); });
  });
  return shop_server::json_value_render(reply_future.get());
}

void register_refund_routes() {
  using shop_server::add_route;
  using shop_server::answers;
  using shop_server::DeviceRole;
  using shop_server::RouteGroup;
  namespace gate = shop_server::gate;
  // Path and gate are given here and again in add_route below; change them together.
  shop_server::claim_routes(
      {{kStaffRefundPath, gate::sealed_for(DeviceRole::staff), shop_server::AnswerWidth::free_json},
       {kStaffRefundLimitsPath, gate::sealed_for(DeviceRole::staff), shop_server::AnswerWidth::records}});
  // A refund's success is the send's receipt as the sending gives it.
  add_route(RouteGroup::owner, "POST", kStaffRefundPath, gate::sealed_for(DeviceRole::staff), answers<FreeJson>(),
            shop_server::json_route<StaffRefundBody>(staff_refund_post));
  add_route(RouteGroup::owner, "GET", kStaffRefundLimitsPath, gate::sealed_for(DeviceRole::staff),
            answers<StaffRefundLimitsReply>(), staff_refund_limits_get);
}

}  // namespace qs::refunds
