// The signed-list address as the interface meets it: through the
// market_http_get command, refused while the setting is empty and answered
// only for the very address it holds.
#include <gtest/gtest.h>

#include "commands/gate.h"
#include "commands/registry.h"
#include "market/market_commands.h"
#include "market/market_queries.h"
#include "platform/headless_shell.h"
#include "support/json_text.h"
#include "support/loopback_server.h"

namespace qs::market {
namespace {

using qs::testing::Connection;
using qs::testing::LoopbackServer;
using qs::testing::http_answer;

class SignedListCommand : public ::testing::Test {
 protected:
  SignedListCommand() {
    registry_ = std::make_shared<Registry>();
    register_market_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  ~SignedListCommand() override { set_signed_list_address(saved_); }

  std::string get(const std::string& url) {
    const InvokeAnswer a = shell_.invoke("main", "market_http_get", Json::object({{"url", url}})).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }

  const std::string saved_ = signed_list_address();
  std::shared_ptr<Registry> registry_;
  HeadlessShell shell_;
};

TEST_F(SignedListCommand, EmptySettingRefusesEveryAddress) {
  LoopbackServer server([](Connection& c) {
    if (c.read_request()) c.write(http_answer(200, "{}"));
  });
  const std::string list = server.url("/lists/signed-lists.json");
  set_signed_list_address("");
  for (const std::string& url : {list, std::string(), server.url("/")})
    EXPECT_EQ(get(url), "error: " + std::string(kNotAllowedUrlText)) << url;
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(SignedListCommand, OnlyTheSetAddressIsFetched) {
  LoopbackServer server([](Connection& c) {
    if (c.read_request()) c.write(http_answer(200, R"({"lists":[]})"));
  });
  const std::string list = server.url("/lists/signed-lists.json");
  set_signed_list_address(list);
  std::string secure = list;
  secure.replace(0, 4, "https");
  // Another scheme, the same address with a fragment, or a trailing space.
  for (const std::string& url : {secure, list + "#top", list + " "})
    EXPECT_EQ(get(url), "error: " + std::string(kNotAllowedUrlText)) << url;
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(get(list), R"({"ok":true,"status":200,"text":"{\"lists\":[]}"})");
  // The argument is a required text.
  const InvokeAnswer missing = shell_.invoke("main", "market_http_get", Json::object()).wait();
  EXPECT_TRUE(missing.is_error());
  EXPECT_EQ(server.connections(), 1);
}

}  // namespace
}  // namespace qs::market
