#pragma once
// The browser flows of the shop mode: the phone server started as the
// program starts it, stopped and its settings put back after each test.
#include <future>

#include "browser_flows.h"
#include "shop_public/shop_public_commands.h"
#include "shop_server/server_start.h"

namespace qs::test {

class BrowserShopFlows : public BrowserFlows {
 protected:
  void SetUp() override {
    BrowserFlows::SetUp();
    shop_server::phone_server_autostart_reset_for_tests();
  }
  void TearDown() override {
    shop_server::phone_server_autostart_cancel();
    if (server_.valid()) server_.wait();
    shop_server::stop_server_for_tests();
    shop_server::set_server_start_options_for_tests({});
    BrowserFlows::TearDown();
  }
  // The shop mode's boot with its phone server on a loopback port, the
  // shop's public routes added as the program adds them (a later start
  // probes them).
  void boot_in_shop_mode() {
    shop_port_ = free_loopback_port();
    shop_server::set_server_start_options_for_tests({.address = "127.0.0.1", .port = uint16_t(shop_port_)});
    ASSERT_TRUE(set_app_mode("shop").ok());
    shop_public::shop_public_subsystem().add_routes();
    start_boot();
    server_ = std::async(std::launch::async, [] { shop_server::phone_server_autostart(); });
    ASSERT_EQ(server_.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(boot_.wait_for(60s), std::future_status::ready);
  }
  std::future<void> server_;
  int shop_port_ = 0;  // the phone server's, once started
};

}  // namespace qs::test
