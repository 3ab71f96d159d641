/*
 * Connects the interface's commands for node configuration, autostart, cache size, machine survey
 * and set-up to the functions that do the work. Nothing of that work runs during registration; the
 * lambdas run when a command is called. One argument, the configuration given to apply_setup, has
 * its shape tested in this code before it is passed on.
 */
#include "node/node_setup_commands.h"

#include "commands/registry.h"
#include "node/autostart.h"
#include "node/computer_readiness.h"
#include "node/computer_survey.h"
#include "node/keep_awake.h"
#include "node/node_conf.h"
#include "node/node_dbcache.h"
#include "node/node_options.h"
#include "node/node_process.h"
#include "node/node_version.h"

namespace qs {

namespace {

// `conf` of apply_setup: a JSON object.
Result<Json> conf_object(const Json& v) {
  // An array, a string, a number or null is refused here with a type message, so apply_setup gets
  // an object and no other JSON type from this command.
  if (!v.is_object()) return fail(invalid_type_text(v, "a map"));
  return v;
}

}  // namespace

void register_node_setup_commands(Registry& r) {
  using namespace cmd;
  r.add("conf_read", at_once, [] { return conf_read(); });
  // The decoder here is the plain JSON one; unlike conf of apply_setup, values is not tested at
  // this point for being an object.
  r.add("conf_write", at_once, args(value("values")), [](Json values) { return conf_write(values); });
  r.add("conf_options", at_once, [] { return conf_options(); });
  r.add("conf_templates", at_once, [] { return conf_templates(); });

  r.add("autostart_get", at_once, [] { return autostart_get(); });
  r.add("autostart_set", at_once, args(boolean("on")), [](bool on) { return autostart_set(on); });
  r.add("autostart_tidy", at_once, [] { return autostart_tidy(); });
  r.add("autostart_audit", at_once, [] { return autostart_audit(); });
  // The two paths are decoded and required but not used: the entry always
  // starts this program, which starts the node itself.
  r.add("autostart_enable", at_once, args(text("ravendPath"), text("dataDir")),
        [](const std::string&, const std::string&) { return autostart_enable(); });
  // The lambda returns nothing, unlike the enable entry above, which passes on what
  // autostart_enable returns.
  r.add("autostart_disable", at_once, [] { autostart_disable(); });
  r.add("autostart_status", at_once, [] { return autostart_status(); });
  r.add("default_paths", at_once, [] { return default_paths(); });

  r.add("pc_prepare", task, args(boolean("boost")), [](bool boost) { return pc_prepare(boost); });
  r.add("dbcache_suggest", task, [] { return dbcache_advice(); });
  r.add("dbcache_boost", task, [] { return dbcache_apply_advice(); });
  r.add("dbcache_restore", task, [] { return dbcache_restore(); });
  r.add("awake_status", at_once, [] { return awake_status(); });

  r.add("suggest_setup", at_once, [] { return suggest_setup(); });
  r.add("node_version", at_once, [] { return node_version(); });
  r.add("inspect_machine", at_once, [] { return machine_survey(); });
  r.add("disk_now", at_once, [] { return disk_usage(); });
  r.add("recommend_setup", at_once, [] { return recommend_setup(); });
  r.add("recommend_setup_for", at_once, args(boolean("shopOnly")),
        [](bool shop_only) { return recommend_setup_for(shop_only); });
  // conf goes through conf_object as part of its decoding; ipfsProfile is plain text and is passed
  // on as it came.
  r.add("apply_setup", task, args(record("conf", conf_object), text("ipfsProfile")),
        [](Json conf, std::string profile) { return apply_setup(conf, profile); });
  r.add("start_disk_check", task, [] { return start_disk_check(); });
}

}  // namespace qs
