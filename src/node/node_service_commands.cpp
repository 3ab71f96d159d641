/*
 * Connects the interface's service commands to the functions that carry them out: each entry gives
 * the registry a command name, a run mode, the arguments to decode where there are some, and a
 * lambda that forwards to one function of the node headers.
 */
#include "node/node_service_commands.h"

#include "commands/registry.h"
#include "node/boot.h"
#include "node/chain_repair.h"
#include "node/node_log.h"
#include "node/node_stop.h"
#include "node/reindex.h"
#include "node/tunnel_status.h"

namespace qs {

void register_node_service_commands(Registry& r) {
  using namespace cmd;
  // An absent value asks for both services; "node", after trimming whitespace, leaves IPFS out,
  // and other text still asks for both.
  r.add("services_start", task, args(opt_text("only")),
        [](std::optional<std::string> only) { return services_start(only); });
  r.add("services_stop", at_once, [] { return services_stop(); });
  r.add("services_status", task, [] { return services_status(); });
  r.add("open_shop", task, [] { return open_shop(); });
  r.add("reindex_arm", at_once, args(boolean("on")), [](bool on) { return reindex_arm(on); });
  r.add("reindex_state", at_once, [] { return reindex_state(); });
  r.add("reindex_start", task, [] { return reindex_start(); });
  r.add("reindex_progress", task, [] { return reindex_progress(); });
  // The names bind by position, nowUnix to now and tzOffsetMin to tz; both are plain integers, so
  // a swap would still compile.
  r.add("reindex_window", at_once, args(i64("nowUnix"), i64("tzOffsetMin")),
        [](std::int64_t now, std::int64_t tz) { return reindex_window(now, tz); });
  r.add("chain_broken", at_once, [] { return chain_broken(); });
  r.add("chain_heal", task, [] { return chain_heal(); });
  r.add("sync_stalled", task, [] { return sync_stalled(); });
  r.add("node_log_tail", at_once, [] { return node_log_tail(); });
  r.add("boot_report", task, [] { return boot_report(); });
  r.add("tunnel_status", at_once, [] { return tunnel_status(); });
}

}  // namespace qs
