#include "assistant/lifecycle.h"

#include "home/quit_gate.h"

namespace qs::assistant {

const RecordForm<LifecycleStatus>& record_form(Tag<LifecycleStatus>) {
  static const RecordForm<LifecycleStatus> form{
      "LifecycleStatus",
      {{"lock", &LifecycleStatus::lock}, {"active", &LifecycleStatus::active}, {"tray", &LifecycleStatus::tray}}};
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
