/*
 * Fills one record for the interface with the wallet's lock state, the calls in flight at the quit
 * gate and the presence of the "main" tray, read one after another.
 */
#include "assistant/lifecycle.h"

#include "base/record_describe.h"
#include "home/quit_gate.h"

namespace qs::assistant {

BOOST_DESCRIBE_STRUCT(LifecycleStatus, (), (lock, active, tray))
const RecordForm<LifecycleStatus>& record_form(Tag<LifecycleStatus>) {
  static const RecordForm<LifecycleStatus> form = described_form<LifecycleStatus>("LifecycleStatus");
  return form;
}

LifecycleStatus lifecycle_status(const Shell& app) {
  LifecycleStatus status;
  status.lock = quit_wallet_lock_state();
  status.active = quit_gate_view().in_flight;
  status.tray = app.tray_exists("main");
  return status;
}

}  // namespace qs::assistant
