// The token and remote-access desk commands, through the real gate and dispatch.
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "platform/headless_shell.h"
#include "shop_server/server_state.h"
#include "shop_server/shop_server_commands.h"
#include "support/app_test_env.h"

namespace qs::shop_server {
namespace {

class DeskCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto registry = std::make_shared<Registry>();
    shop_server_subsystem().register_commands(*registry);
    EXPECT_TRUE(registry->problems().empty());
    registry_ = registry;
    shell_.set_command_handler(make_invoke_handler(registry_));
    set_server_state_for_tests(build_server_state());
  }
  InvokeAnswer call(std::string_view command, Json payload = Json::object()) {
    return shell_.invoke("main", command, std::move(payload)).wait();
  }
  test::TempDir data_{"qs-desk"};
  test::ScopedEnv env_{"QUORN_DOROD_HOME", data_.path().string()};
  std::shared_ptr<const Registry> registry_;
  HeadlessShell shell_;
};

TEST_F(DeskCommands, TokenAndRemoteAccessCommands) {
  EXPECT_EQ(call("remote_admin_get").value, false);
  EXPECT_EQ(call("remote_admin_set", Json{{"on", true}}).value["on"], true);
  EXPECT_EQ(call("remote_admin_get").value, true);
  EXPECT_EQ(call("rotate_role_token", Json{{"role", "owner"}}).error, "이 역할은 새로 만들 수 없습니다.");
  const auto before = server_state().role_tokens->get();
  EXPECT_TRUE(call("rotate_role_token", Json{{"role", "staff"}}).value.is_null());
  EXPECT_NE(server_state().role_tokens->get().at("staff"), before.at("staff"));
  EXPECT_EQ(call("logout_all_phones").value["done"], true);
}

}  // namespace
}  // namespace qs::shop_server
