/*
 * Binds the node's operations to command names and packs them, with its lifecycle hooks, into one
 * Subsystem value. A command entry gives a reply type, flags and a lambda that forwards the
 * decoded arguments to the function doing the work, so no logic or state lives here. The install
 * hook plugs in the body behind keep_awake_refresh, which the setup hook and later mode changes
 * then run; install therefore has to come before both.
 */
#include "node/node_commands.h"

#include "commands/registry.h"
#include "commands/subsystem.h"
#include "home/app_mode.h"
#include "node/autostart.h"
#include "node/boot.h"
#include "node/chain_repair.h"
#include "node/computer_readiness.h"
#include "node/computer_survey.h"
#include "node/keep_awake.h"
#include "node/node_conf.h"
#include "node/node_dbcache.h"
#include "node/node_log.h"
#include "node/node_options.h"
#include "node/node_process.h"
#include "node/node_stop.h"
#include "node/node_version.h"
#include "node/program_install.h"
#include "node/reindex.h"
#include "node/service_health.h"
#include "node_rpc/node_rpc.h"

namespace qs::node {

namespace {

// `conf` of apply_setup: a JSON object.
Result<Json> conf_object(const Json& v) {
  // Null, arrays and plain values are refused here, so apply_setup is only ever handed an object,
  // which may still be empty.
  if (!v.is_object()) return fail(invalid_type_text(v, "a map"));
  return v;
}

// Decoders in args pair with lambda parameters by position; the quoted names are for the caller
// and need not match the C++ ones.
void register_node_commands(Registry& r) {
  using namespace cmd;
  // The installer `make run` runs first, started and followed from the window.
  r.add<ProgramInstall>("node_programs_install", at_once, [] { return program_install_start(); });
  r.add<ProgramInstall>("node_install_state", at_once, [] { return program_install_state(); });
  r.add<ProgramInstall>("node_programs_install_file", at_once, args(text("path")),
                        [](std::string path) { return program_install_from_file(path); });
  // A missing file still gives an answer, with exists false. Managed settings come back as
  // integers, and text that is no whole number, such as "12x", reads as 0.
  r.add<ConfRead>("conf_read", at_once, [] { return conf_read(); });
  // Replaces the whole set of managed settings instead of merging: a managed key that is absent or
  // null in values loses its line, while other lines stay. Callers changing one setting must send
  // the rest along. Values that are not integers, true or "5" for instance, are written as 0.
  r.add<ConfWritten>("conf_write", at_once, args(value("values")), [](Json values) { return conf_write(values); });
  r.add<std::vector<ConfOption>>("conf_options", at_once, [] { return conf_options(); });
  r.add<std::vector<ConfTemplate>>("conf_templates", at_once, [] { return conf_templates(); });

  r.add<bool>("autostart_get", at_once, [] { return autostart_get(); });
  r.add<bool>("autostart_set", at_once, args(boolean("on")), [](bool on) { return autostart_set(on); });
  r.add<AutostartTidied>("autostart_tidy", at_once, [] { return autostart_tidy(); });
  r.add<AutostartAudit>("autostart_audit", at_once, [] { return autostart_audit(); });
  r.uncalled("autostart_enable", "an older form of autostart_set, which the node screen's switch calls");
  // The two paths are decoded and required but not used: the entry always
  // starts this program, which starts the node itself.
  r.add<void>("autostart_enable", at_once, args(text("ravendPath"), text("dataDir")),
              [](const std::string&, const std::string&) { return autostart_enable(); });
  r.uncalled("autostart_disable", "an older form of autostart_set, which the node screen's switch calls");
  r.add<void>("autostart_disable", at_once, [] { autostart_disable(); });
  r.add<AutostartStatus>("autostart_status", at_once | while_locked, [] { return autostart_status(); });
  r.add<DefaultPaths>("default_paths", at_once, [] { return default_paths(); });

  r.add<PcPrepared>("pc_prepare", task, args(boolean("boost")), [](bool boost) { return pc_prepare(boost); });
  r.add<DbcacheAdvice>("dbcache_suggest", task, [] { return dbcache_advice(); });
  r.add<DbcacheSet>("dbcache_boost", task, [] { return dbcache_apply_advice(); });
  r.add<DbcacheRestored>("dbcache_restore", task, [] { return dbcache_restore(); });
  // Only reads the state and starts nothing. After a start, holding stays false until the
  // inhibitor has survived its first 1.5 seconds, so why can say "shop" while holding is still
  // false.
  r.add<AwakeReport>("awake_status", at_once | while_locked, [] { return awake_status(); });

  r.add<SetupSuggestion>("suggest_setup", at_once, [] { return suggest_setup(); });
  r.add<NodeVersion>("node_version", at_once | while_locked, [] { return node_version(); });
  r.add<MachineSurvey>("inspect_machine", at_once, [] { return machine_survey(); });
  r.add<DiskUsage>("disk_now", at_once, [] { return disk_usage(); });
  r.add<SetupAdvice>("recommend_setup", at_once, [] { return recommend_setup(); });
  r.add<SetupAdvice>("recommend_setup_for", at_once, args(boolean("shopOnly")),
                     [](bool shop_only) { return recommend_setup_for(shop_only); });
  r.add<SetupApplied>("apply_setup", task, args(record("conf", conf_object), text("ipfsProfile")),
                      [](Json conf, std::string profile) { return apply_setup(conf, profile); });
  r.add<DiskCheck>("start_disk_check", task, [] { return start_disk_check(); });
  r.add<StartReport>("services_start", task | while_locked, args(opt_text("only")),
                     [](std::optional<std::string> only) { return services_start(only); });
  r.add<ServicesStopped>("services_stop", at_once, [] { return services_stop(); });
  r.add<ServiceProbe>("services_status", task | while_locked, [] { return services_status(); });
  r.add<ShopOpened>("open_shop", task, [] { return open_shop(); });
  r.add<bool>("reindex_arm", at_once, args(boolean("on")), [](bool on) { return reindex_arm(on); });
  r.add<ReindexState>("reindex_state", at_once | while_locked, [] { return reindex_state(); });
  r.add<ReindexStarted>("reindex_start", task, [] { return reindex_start(); });
  r.add<ReindexProgress>("reindex_progress", task | while_locked, [] { return reindex_progress(); });
  // Both arguments are 64-bit integers, so swapping them would still compile; keep the time first
  // and the offset second in both lists.
  r.add<ReindexWindow>("reindex_window", at_once, args(i64("nowUnix"), i64("tzOffsetMin")),
                       [](std::int64_t now, std::int64_t tz) { return reindex_window(now, tz); });
  r.add<ChainState>("chain_broken", at_once, [] { return chain_broken(); });
  r.add<ChainHealStarted>("chain_heal", task, [] { return chain_heal(); });
  r.add<SyncStall>("sync_stalled", task | while_locked, [] { return sync_stalled(); });
  r.add<NodeLogTail>("node_log_tail", at_once, [] { return node_log_tail(); });
  r.add<BootAnswer>("boot_report", task | while_locked, [] { return boot_report(); });
  // The owner reads which case a node out of reach is in; the node's own
  // words go to the log.
  r.set_failure_words(ErrorKind::NodeUnreachable, [](std::string_view text) { return node_away_text(text); });
  // The pages word the node's common refusals by their name.
  r.set_failure_code(ErrorKind::NodeRefused, [](std::string_view text) { return node_refusal_code(text); });
}

}  // namespace

Subsystem node_subsystem() {
  // Designated initializers must follow the order in which Subsystem declares its members, so a
  // new hook goes in at its declared place.
  return {.name = "node",
          .register_commands = register_node_commands,
          .install =
              [] {
                install_keep_awake();
                set_node_away_words(node_away_case);
                on_app_mode_stored([](std::string_view mode) {
                  if (mode == "wallet") stop_child("ipfs");
                  // Runs for every stored mode, since leaving "shop" must release the inhibitor
                  // just as entering it must take one. The refresh reads the mode back through
                  // read_app_mode and does not use the argument here.
                  keep_awake_refresh();
                });
              },
          .setup = keep_awake_refresh,
          .setup_task = boot_step,
          .exit =
              [] {
                // The boot step is called off first, so it is not left to carry on while the
                // services go down. The inhibitor needs no step here: its command waits on this
                // process id and ends with the program.
                boot_cancel();
                services_shutdown();
              }};
}

}  // namespace qs::node
