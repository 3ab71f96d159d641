// The token and remote-access desk commands, through the real gate and dispatch.
#include <gtest/gtest.h>

#include "base/json.h"
#include <set>
#include "commands/gate.h"
#include "commands/registry.h"
#include "platform/headless_shell.h"
#include "shop_server/server_state.h"
#include "shop_server/shop_server_commands.h"
#include "shop_server/tunnel.h"
#include "shop_server/tunnel_status.h"
#include <signal.h>
#include "support/app_test_env.h"
#include "support/waiting.h"
#include "support/sim_node.h"
#include "base/files.h"
#include <mutex>

namespace qs::shop_server {
namespace {

// Drives the desk's commands through a headless shell's invoke, with the registry's own handler
// behind it, and reads each answer as a value or an error text. SetUp puts a newly built server
// state in place, and the tests look into that state directly to see what a command changed. The
// tunnel's settings, process, address and announcer are set outside the fixture, so a test that
// changes them has to put them back.
class DeskCommands : public ::testing::Test {
 protected:
  // The registry is filled and checked for problems while it is still mutable, then kept as const
  // and handed to the shell's handler. The home directory is already set by now, since members are
  // constructed before SetUp runs.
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
  // The variable points at data_, so data_ has to be declared first: members are built in this
  // order and torn down in reverse.
  test::ScopedEnv env_{"QUORN_DOROD_HOME", data_.path().string()};
  std::shared_ptr<const Registry> registry_;
  HeadlessShell shell_;
};

TEST_F(DeskCommands, TokenAndRemoteAccessCommands) {
  EXPECT_EQ(call("remote_admin_get").value, false);
  EXPECT_EQ(call("remote_admin_set", Json{{"on", true}}).value["on"], true);
  EXPECT_EQ(call("remote_admin_get").value, true);
  EXPECT_EQ(call("rotate_role_token", Json{{"role", "owner"}}).error, "이 역할은 새로 만들 수 없습니다.");
  // Taken as a copy before the rotation. The command answers null, not the new token, so the
  // stored map is where the change shows.
  const auto before = server_state().role_tokens->get();
  EXPECT_TRUE(call("rotate_role_token", Json{{"role", "staff"}}).value.is_null());
  EXPECT_NE(server_state().role_tokens->get().at("staff"), before.at("staff"));
  EXPECT_EQ(call("logout_all_phones").value["done"], true);
}

TEST_F(DeskCommands, PublishShopKeepsLiveStockUnlessTheDeskChangedIt) {
  server_state().shop_profile->set(json_parse(
      R"({"name":"old","menu":[{"name":"Latte","stock":7},{"name":"Tea","stock":7.5},{"name":"Mocha","stock":3},{"name":"Mocha","stock":9}]})").value());
  // Latte was shown as 10 and sent back as 10, so the live 7 stays, and Mocha takes the first live
  // match, 3. Tea's live 7.5 is not carried over, so the sent 10 stands. Cake went from 10 to 20
  // and keeps 20, and Bun, with no figure shown, keeps its 5.
  const auto answer = call("publish_shop", Json{{"shop", json_parse(R"({"name":"new","menu":[
      {"name":"Latte","stock":10,"stock_seen":10},
      {"name":"Tea","stock":10,"stock_seen":10},
      {"name":"Mocha","stock":1,"stock_seen":1},
      {"name":"Cake","stock":20,"stock_seen":10},
      {"name":"Bun","stock":5}]})").value()}, {"aiProvider", "gemini"}});
  ASSERT_TRUE(answer.error.empty()) << answer.error;
  EXPECT_TRUE(answer.value.is_null());
  // Compared as written text, so key order and number form count, and a leftover "stock_seen"
  // would show.
  EXPECT_EQ(json_write(server_state().shop_profile->get()),
            R"({"name":"new","menu":[{"name":"Latte","stock":7},{"name":"Tea","stock":10},{"name":"Mocha","stock":3},)"
            R"({"name":"Cake","stock":20},{"name":"Bun","stock":5}]})");
  EXPECT_EQ(server_state().ai_provider->get(), "gemini");

  // 10 shown and 10.0 sent back are not the same number: the desk changed it.
  call("publish_shop", Json{{"shop", json_parse(R"({"menu":[{"name":"Latte","stock":10.0,"stock_seen":10}]})").value()},
                            {"aiProvider", ""}});
  // The live stock before this call was 7, so 10.0 can only have come from the desk. The name is
  // gone too: the profile is replaced, not merged.
  EXPECT_EQ(json_write(server_state().shop_profile->get()), R"({"menu":[{"name":"Latte","stock":10.0}]})");

  // Without an old menu the items are stored as sent, less "stock_seen".
  server_state().shop_profile->set(Json::object());
  call("publish_shop", Json{{"shop", json_parse(R"({"menu":[{"name":"Latte","stock":10,"stock_seen":10}]})").value()},
                            {"aiProvider", ""}});
  EXPECT_EQ(json_write(server_state().shop_profile->get()), R"({"menu":[{"name":"Latte","stock":10}]})");
  EXPECT_EQ(server_state().ai_provider->get(), "");
}

TEST_F(DeskCommands, SealTunnelAndAddressAnswers) {
  EXPECT_EQ(json_write(call("shop_seal_state").value),
            R"({"ready":true,"plain_count":0,"plain_last_at":0,"block_plain":false})");
  EXPECT_EQ(json_write(call("shop_seal_block_set", Json{{"on", true}}).value), R"({"block_plain":true})");
  EXPECT_EQ(call("shop_seal_state").value["block_plain"], true);

  EXPECT_EQ(call("tunnel_install").error,
            "자동 설치는 꺼져 있습니다. 대표가 공식 버전·체크섬을 확인한 뒤 OS 패키지 관리자로 설치해 주세요.");

  const Json ips = call("all_local_ips").value;
  ASSERT_TRUE(ips.is_array());
  const Json now = call("now_ip").value;
  ASSERT_TRUE(now.is_string());
  // The expected address comes from the list just read, so the check also holds on a computer
  // without a network, where the answer falls back to loopback.
  EXPECT_EQ(now, ips.empty() ? Json("127.0.0.1") : ips[0]);
  const Json check = call("address_check").value;
  EXPECT_EQ(check["printed"], "");
  EXPECT_EQ(check["changed"], false);
}

// Stopping ends the client, forgets the address and announces the shop
// offline, also when nothing runs.
TEST_F(DeskCommands, TunnelStop) {
  auto announced = std::make_shared<std::vector<std::string>>();
  auto announced_mu = std::make_shared<std::mutex>();
  // The callback owns a share of the list and of its lock, because it runs on tasks that may
  // outlast the test's own variables.
  set_tunnel_announcer([announced, announced_mu](const std::string& asset, const std::string& address) {
    std::lock_guard lock(*announced_mu);
    announced->push_back(asset + " " + address);
  });
  // The announced asset is read from this file in the home directory; "CAFE" and an empty address
  // make the "CAFE " awaited below.
  ASSERT_TRUE(write_file_atomic(data_.path() / "shop.json", R"({"chain_asset":"CAFE"})"));
  auto client = spawn_process("/bin/sleep", {"600"}, {});
  ASSERT_TRUE(client) << client.message();
  const int pid = client.value().pid();
  set_tunnel_process(std::move(client.value()));
  set_tunnel_url("https://a-b.trycloudflare.com");
  EXPECT_TRUE(call("tunnel_stop").value.is_null());
  // Signal 0 only asks whether the process exists, and a dead child that nobody waited for still
  // does, so -1 shows that it was reaped too.
  EXPECT_EQ(::kill(pid, 0), -1) << "the client is ended and reaped";
  EXPECT_FALSE(tunnel_url());
  EXPECT_TRUE(call("tunnel_stop").error.empty());
  // The announcer is removed before the wait, so both announcements must get through although it
  // is no longer set.
  set_tunnel_announcer(nullptr);
  // Announced offline both times, each from a task of its own.
  EXPECT_TRUE(test::eventually([&] {
    std::lock_guard lock(*announced_mu);
    return *announced == std::vector<std::string>{"CAFE ", "CAFE "};
  }));
}

// The start waits for the client's address as a task: the invoke returns
// at once and the answer follows.
TEST_F(DeskCommands, TunnelStartRunsAsATask) {
  TunnelSettings settings;
  settings.client_places = {std::filesystem::path(QS_SOURCE_DIR) / "tests/support/cloudflared"};
  settings.address_wait = std::chrono::milliseconds(1500);
  set_tunnel_settings(settings);
  test::ScopedEnv mode("QS_TUNNEL_SIM", "silent");
  const InvokeTicket ticket = shell_.invoke("main", "tunnel_start", Json{{"port", test::free_loopback_port()}});
  EXPECT_FALSE(ticket.answered()) << "the start held the invoking thread";
  EXPECT_EQ(ticket.wait().error, kTunnelNoAddressText);
  set_tunnel_settings({});
}

// Its port is decoded first.
TEST_F(DeskCommands, TunnelStartThroughTheCommand) {
  TunnelSettings settings;
  settings.client_places = {std::filesystem::path(QS_SOURCE_DIR) / "tests/support/cloudflared"};
  set_tunnel_settings(settings);
  test::ScopedEnv mode("QS_TUNNEL_SIM", "box");
  const int port = test::free_loopback_port();
  // 70000 is above the highest port, 65535, -1 is below zero, and the others are a string and a
  // null. Each must fail without starting a client, which the null URL below confirms.
  for (const Json& bad : {Json(70000), Json(-1), Json(std::to_string(port)), Json(nullptr)})
    EXPECT_FALSE(call("tunnel_start", Json{{"port", bad}}).error.empty()) << bad.dump();
  EXPECT_TRUE(call("tunnel_status").value["url"].is_null());
  const auto started = call("tunnel_start", Json{{"port", port}});
  ASSERT_TRUE(started.error.empty()) << started.error;
  EXPECT_EQ(started.value["url"], "https://quiet-river-4411.trycloudflare.com");
  EXPECT_EQ(call("tunnel_start", Json{{"port", port}}).error, "이미 켜져 있습니다.");
  EXPECT_EQ(call("tunnel_status").value["running"], true);
  EXPECT_TRUE(call("tunnel_stop").value.is_null());
  EXPECT_EQ(call("tunnel_status").value["running"], false);
  set_tunnel_settings({});
}

}  // namespace
}  // namespace qs::shop_server
