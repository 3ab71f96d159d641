#include "node/node_stop.h"

#include "home/app_mode.h"
#include "base/text.h"
#include "node/node_process.h"
#include "node_rpc/node_rpc.h"
#include "node/node_start.h"
#include "node/service_health.h"

namespace qs::node {

namespace {

void end_ipfs(StartedChild& c) {
  if (!c.process.valid()) return;
  c.process.terminate();
  if (!c.process.wait_for(supervision_timings().ipfs_grace)) {
    c.process.kill();
    c.process.wait();
  }
}

}  // namespace

Json services_stop() {
  const SupervisionTimings t = supervision_timings();
  if (node_child_running()) {
    // Whether "stop" was accepted or the node no longer takes calls (it may
    // already be shutting down after the exit's first "stop"), it gets the
    // same bounded time to end by itself.
    (void)node_rpc_request("stop", Json::array());
    SupervisionClock clock = supervision_clock();
    const auto from = clock.now();
    while (node_child_running() && clock.now() - from < t.stop_poll_limit) clock.sleep(t.stop_poll_step);
  }
  Json stopped = Json::array();
  for (auto& c : take_started_children()) {
    if (c.name == "node") {
      if (c.process.valid() && c.process.running()) c.process.terminate();
    } else {
      end_ipfs(c);
    }
    stopped.push_back(c.name);
  }
  Json out = Json::object();
  out["stopped"] = std::move(stopped);
  return out;
}

void stop_child(std::string_view name) {
  if (name == "node") return;
  for (auto& c : take_started_children(name)) end_ipfs(c);
}

void services_shutdown() {
  auto hold = hold_services_change();
  // A rescan after a words restore must run to its end: "stop" would pass
  // the rescan guard, so the node is left running and only IPFS ends.
  if (wallet_rescan_active()) {
    stop_child("ipfs");
    return;
  }
  bool ours = false;
  for (const auto& n : started_child_names()) ours = ours || n == "node";
  if (ours) {
    (void)node_rpc_request("stop", Json::array());
    supervision_sleep(supervision_timings().shutdown_pause);
  }
  (void)services_stop();
}

Json open_shop() {
  Json report = start_services(!in_wallet_mode());
  supervision_sleep(supervision_timings().open_shop_pause);
  Json out = Json::object();
  out["services"] = std::move(report);
  out["health"] = service_health(false, false);
  return out;
}

Json services_start(const std::optional<std::string>& only) {
  bool node_only = only && trim_unicode_ws(*only) == "node";
  return start_services(!node_only);
}

Json services_status() { return probe_services(); }

}  // namespace qs::node
