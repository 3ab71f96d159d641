/*
 * Runs a step inside the wallet session and turns whatever it throws into a logged error result,
 * so that the session is released and done is answered either way.
 */
#include "wallet/wallet_flow.h"

namespace qs::wallet {

namespace flow_detail {

Result<Json> guarded(std::string_view what, const std::function<Result<Json>()>& step) {
  try {
    return step();
  } catch (const std::exception& e) {
    qs::detail::log_body_exception(what, e.what());
  } catch (...) {
    qs::detail::log_body_exception(what, "unknown exception");
  }
  return fail(std::string(kBodyStoppedText));
}

}  // namespace flow_detail

void in_wallet_session(Done done, std::function<Result<Json>()> step) {
  with_wallet_session([done = std::move(done), step = std::move(step)](WalletSession session) {
    Result<Json> outcome = flow_detail::guarded("wallet session", step);
    // Comes before done, so the answer does not run inside this session.
    session.release();
    done(std::move(outcome));
  });
}

}  // namespace qs::wallet
