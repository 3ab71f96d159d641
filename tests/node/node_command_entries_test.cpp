#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/gate.h"
#include "commands/registry.h"
#include "node/node_commands.h"
#include "support/node_home_fixture.h"
#include "platform/headless_shell.h"

namespace qs::node {
namespace {

class NodeCommandEntries : public test::NodeHomeTest {
 protected:
  void SetUp() override {
    NodeHomeTest::SetUp();
    node_subsystem().register_commands(*registry);
    shell.set_command_handler(make_invoke_handler(registry));
  }
  InvokeAnswer call(const char* command, Json payload) {
    return shell.invoke("main", command, std::move(payload)).wait();
  }

  HeadlessShell shell;
  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
};

TEST_F(NodeCommandEntries, EachCommandRunsWhereTheInterfaceExpectsIt) {
  EXPECT_TRUE(registry->problems().empty());
  const char* at_once_names[] = {"services_stop", "conf_read", "conf_write", "conf_options", "conf_templates",
                                 "suggest_setup", "default_paths", "reindex_arm", "reindex_state",
                                 "reindex_window", "chain_broken", "node_version", "node_log_tail",
                                 "awake_status", "autostart_get", "autostart_set", "autostart_enable",
                                 "autostart_disable", "autostart_status", "autostart_audit", "autostart_tidy",
                                 "disk_now", "inspect_machine", "recommend_setup", "recommend_setup_for"};
  const char* task_names[] = {"services_start", "services_status", "open_shop", "dbcache_suggest",
                              "dbcache_boost", "dbcache_restore", "pc_prepare", "reindex_start",
                              "reindex_progress", "chain_heal", "sync_stalled", "start_disk_check",
                              "apply_setup", "boot_report"};
  for (const char* n : at_once_names) EXPECT_EQ(registry->run_mode(n), RunMode::at_once) << n;
  for (const char* n : task_names) EXPECT_EQ(registry->run_mode(n), RunMode::task) << n;
}

TEST_F(NodeCommandEntries, ArgumentsAreDecodedBeforeTheBodyRuns) {
  // Booleans must be JSON booleans.
  for (Json on : {Json(1), Json("true")}) EXPECT_FALSE(call("reindex_arm", Json{{"on", on}}).error.empty()) << on;
  EXPECT_EQ(call("reindex_arm", Json{{"on", false}}).value, Json(false));
  EXPECT_FALSE(call("recommend_setup_for", Json{{"shopOnly", "true"}}).error.empty());

  // The unused paths of autostart_enable are still required.
  EXPECT_NE(call("autostart_enable", Json{{"ravendPath", "x"}}).error.find("dataDir"), std::string::npos);

  // conf_write: null reaches the body, a missing key does not.
  auto wrote = call("conf_write", Json{{"values", nullptr}});
  ASSERT_TRUE(wrote.error.empty()) << wrote.error;
  EXPECT_EQ(wrote.value["wrote"], Json::array());
  EXPECT_NE(call("conf_write", Json::object()).error.find("values"), std::string::npos);

  // reindex_window takes whole numbers only.
  EXPECT_EQ(call("reindex_window", Json{{"nowUnix", 0}, {"tzOffsetMin", -300}}).value["kind"], "no_hours");
  EXPECT_FALSE(call("reindex_window", Json{{"nowUnix", 0}, {"tzOffsetMin", 540.5}}).error.empty());
}

}  // namespace
}  // namespace qs::node
