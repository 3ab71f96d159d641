#include "node/node_stop.h"

#include "base/record_describe.h"
#include "base/text.h"
#include "home/app_mode.h"
#include "node/node_process.h"
#include "node/node_start.h"
#include "node/service_health.h"
#include "node_rpc/node_rpc.h"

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

BOOST_DESCRIBE_STRUCT(ServicesStopped, (), (stopped))
const RecordForm<ServicesStopped>& record_form(Tag<ServicesStopped>) {
  static const RecordForm<ServicesStopped> form = described_form<ServicesStopped>("ServicesStopped");
  return form;
}

BOOST_DESCRIBE_STRUCT(ShopOpened, (), (services, health))
const RecordForm<ShopOpened>& record_form(Tag<ShopOpened>) {
  static const RecordForm<ShopOpened> form = described_form<ShopOpened>("ShopOpened");
  return form;
}

ServicesStopped services_stop() {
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
  ServicesStopped out;
  for (auto& c : take_started_children()) {
    if (c.name == "node") {
      if (c.process.valid() && c.process.running()) c.process.terminate();
    } else {
      end_ipfs(c);
    }
    out.stopped.push_back(c.name);
  }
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

ShopOpened open_shop() {
  StartReport report = start_services(!in_wallet_mode());
  supervision_sleep(supervision_timings().open_shop_pause);
  return ShopOpened{std::move(report), service_health(false, false)};
}

StartReport services_start(const std::optional<std::string>& only) {
  bool node_only = only && trim_unicode_ws(*only) == "node";
  return start_services(!node_only);
}

ServiceProbe services_status() { return probe_services(); }

}  // namespace qs::node
