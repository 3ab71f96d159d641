// A shop's first automatic answer through the whole program, as the owner
// sets it up: off on a fresh data home; the key saved and the shop published
// with its AI through the program's commands; then a phone's question over
// the shop server's socket, answered by the AI double.
#include <gtest/gtest.h>

#include <memory>

#include "base/json.h"
#include "commands/gate.h"
#include "net/http_server.h"
#include "net/router.h"
#include "platform/headless_shell.h"
#include "program/subsystems.h"
#include "shop_server/routes.h"
#include "shop_server/server_state.h"
#include "support/ai_sim.h"
#include "support/program_routes.h"

namespace qs::program {
namespace {

class AiQuestionRun : public test::WithAiSim<test::ProgramRoutes> {
 protected:
  test::ScopedFakeCredentialStore store_;
};

TEST_F(AiQuestionRun, OffOnAFreshHomeThenAnsweredAfterTheKeyAndThePublish) {
  HeadlessShell shell;
  shell.set_command_handler(make_invoke_handler(build_command_registry()));
  HttpListener listener = HttpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(listener.ok()) << listener.error_text();
  const int port = listener.port();
  auto server = HttpServer::serve(std::move(listener),
                                  std::make_shared<const Router>(shop_server::build_router(shop_server::server_state())));
  const std::string question = json_write(Json{{"question", "소금빵 있어요?"}});

  const test::HttpReply off = test::http_request(port, "POST", "/api/ask", question);
  EXPECT_EQ(off.status, 503);
  EXPECT_EQ(off.body, R"({"error":"이 가게는 자동 응대를 켜지 않았습니다."})");

  const InvokeAnswer saved =
      shell.invoke("main", "save_api_key", Json{{"provider", "openai"}, {"key", "sk-proj-0123456789abcdefWXYZ"}}).wait();
  ASSERT_FALSE(saved.is_error()) << saved.error << json_write(saved.value);
  const Json shop{{"name", "별빛 빵집"}, {"currency", "KRW"}, {"menu", Json::array({Json{{"name", "소금빵"}, {"price", 3000}}})}};
  const InvokeAnswer published = shell.invoke("main", "publish_shop", Json{{"shop", shop}, {"aiProvider", "openai"}}).wait();
  ASSERT_FALSE(published.is_error()) << published.error << json_write(published.value);

  const test::HttpReply on = test::http_request(port, "POST", "/api/ask", question);
  EXPECT_EQ(on.status, 200) << on.body;
  EXPECT_EQ(on.body, R"({"answer":"openai says hi","left":199})");
  // The key went to the provider in its header and nowhere in the question.
  const Json asked = sim_->requests().back();
  EXPECT_EQ(asked["path"], "/openai/v1/chat/completions");
  EXPECT_EQ(asked["body"].get<std::string>().find("sk-proj-"), std::string::npos);
  server->stop();
}

}  // namespace
}  // namespace qs::program
