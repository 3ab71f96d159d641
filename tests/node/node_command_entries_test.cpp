/*
 * Runs the node's commands the way the interface does, by name and with a JSON payload through a
 * headless shell. SetUp registers them in a registry and gives the shell a handler built on it.
 * The tests then check how each listed command is scheduled, how its arguments are decoded, and
 * the shape of its answer.
 */
#include <gtest/gtest.h>

#include <fstream>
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
  // Blocks until the answer has arrived, so a test can look at its value or error directly.
  InvokeAnswer call(const char* command, Json payload) {
    return shell.invoke("main", command, std::move(payload)).wait();
  }

  HeadlessShell shell;
  // Shared between the fixture, which asks for run modes, and the handler that the shell calls.
  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
};

TEST_F(NodeCommandEntries, EachCommandRunsWhereTheInterfaceExpectsIt) {
  // Checked first, since a faulty registration could make the run mode checks below misleading.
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
  // The loops go over the lists and not the registry, so a new command is covered here only once
  // its name is added to one of them.
  for (const char* n : at_once_names) EXPECT_EQ(registry->run_mode(n), RunMode::at_once) << n;
  for (const char* n : task_names) EXPECT_EQ(registry->run_mode(n), RunMode::task) << n;
}

TEST_F(NodeCommandEntries, ArgumentsAreDecodedBeforeTheBodyRuns) {
  // Booleans must be JSON booleans.
  for (Json on : {Json(1), Json("true")}) EXPECT_FALSE(call("reindex_arm", Json{{"on", on}}).error.empty()) << on;
  // A real boolean gets through, and the answer is the new state, false.
  EXPECT_EQ(call("reindex_arm", Json{{"on", false}}).value, Json(false));
  // The string "true" is refused here too, so the rule is not special to reindex_arm.
  EXPECT_FALSE(call("recommend_setup_for", Json{{"shopOnly", "true"}}).error.empty());

  // The unused paths of autostart_enable are still required.
  EXPECT_NE(call("autostart_enable", Json{{"ravendPath", "x"}}).error.find("dataDir"), std::string::npos);

  // conf_write: null reaches the body, a missing key does not.
  auto wrote = call("conf_write", Json{{"values", nullptr}});
  ASSERT_TRUE(wrote.error.empty()) << wrote.error;
  // With null there are no settings to write, so the write succeeds with an empty list.
  EXPECT_EQ(wrote.value["wrote"], Json::array());
  // The error must name the missing key, which shows that it came from decoding.
  EXPECT_NE(call("conf_write", Json::object()).error.find("values"), std::string::npos);

  // reindex_window takes whole numbers only.
  EXPECT_EQ(call("reindex_window", Json{{"nowUnix", 0}, {"tzOffsetMin", -300}}).value["kind"], "no_hours");
  // 540.5 is a number but not a whole one, so decoding fails, while 0 and the negative -300 above
  // are accepted.
  EXPECT_FALSE(call("reindex_window", Json{{"nowUnix", 0}, {"tzOffsetMin", 540.5}}).error.empty());
}

// Each answer goes out through the answer check, which fails this test on a
// member out of place or of another kind. chain_broken keeps the member
// order of each of its two forms: unread puts `broken` first.
TEST_F(NodeCommandEntries, ImmediateAnswersHaveTheirDeclaredShapes) {
  // These commands need no arguments, so an empty object must give a value even in a fresh home
  // folder. The error text is printed on failure because it names the member that is out of place.
  for (const char* name : {"conf_read", "conf_options", "conf_templates", "autostart_get", "autostart_tidy",
                           "autostart_audit", "autostart_status", "default_paths", "awake_status", "suggest_setup",
                           "inspect_machine", "recommend_setup", "reindex_state", "node_log_tail", "chain_broken"}) {
    const InvokeAnswer a = call(name, Json::object());
    EXPECT_EQ(a.kind, InvokeAnswer::Kind::value) << name << ": " << a.error;
  }
  // Compared as written text, because comparing JSON values need not notice the order of members.
  // There is no debug.log yet, so the state is not known.
  EXPECT_EQ(json_write(call("chain_broken", Json::object()).value), R"({"broken":false,"known":false})");
  // The second log line is what makes the ledger count as broken. The same command now answers in
  // its longer form, with `known` first.
  std::ofstream(node() / "debug.log") << "UpdateTip height=1\nCorrupted block database detected\n";
  EXPECT_EQ(json_write(call("chain_broken", Json::object()).value),
            R"({"known":true,"broken":true,"why":"장부가 깨졌습니다. 노드가 켜질 때마다 그 자리를 만나 스스로 )"
            R"(꺼집니다.","how":"계산을 다시 하면 고쳐집니다. 블록 파일은 그대로 쓰므로 다시 받지 않습니다."})");
}

}  // namespace
}  // namespace qs::node
