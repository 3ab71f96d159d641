/*
 * Asks questions of the customer route against a simulated AI service and checks which are
 * answered, refused and counted. ask() and ask_from() build a request by hand and run it through a
 * router in the same process; the last test uses a loopback port because it needs requests in
 * parallel. A question goes to the shop's chosen provider first and to the other one if that
 * fails. The counters in usage_ are shared by the questions of a test, so their order within a
 * test matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "ai/usage_counters.h"
#include "base/json.h"
#include "keystore/credential_backend.h"
#include "net/router.h"
#include "shop_public/public_routes.h"
#include "shop_server/routes.h"
#include "shop_server/server_state.h"
#include "support/ai_sim.h"
#include "support/app_test_env.h"
#include "support/fake_credential_store.h"
#include "support/raw_http_client.h"
#include "support/shop_server_loopback.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::shop_public {
namespace {

// A whole number of days, so the value is the first second of a day and small offsets stay within
// that day's count.
constexpr int64_t kMidnight = 20'000 * ai::kAiDaySeconds;

// The body is the parsed JSON, or the raw text as a JSON string when it does not parse, so a
// failed check can still print it.
struct Reply {
  int status = 0;
  Json body;
};

class AskRoute : public qs::test::AiSimSuite {
 protected:
  // Handlers are registered once for the suite; ask_from() picks them up again for each router it
  // builds.
  static void SetUpTestSuite() {
    AiSimSuite::SetUpTestSuite();
    register_public_routes();
  }
  void SetUp() override {
    AiSimSuite::SetUp();
    // Each read of the clock is ten seconds later: no two questions fall
    // within the customer spacing.
    ai::set_ai_usage_clock_for_tests([this] { return kMidnight + 10 * ++ticks_; });
    state_ = shop_server::empty_server_state();
    // A plain pointer to the suite's counters: a test can preset them before a question and read
    // them afterwards.
    state_.ai_usage = &usage_;
    state_.shop_profile->set(Json{{"name", "빵집"}, {"menu", Json::array({"소금빵 3000원"})}});
    state_.ai_provider->set("groq");
    // Keys for both providers, so that a failure of the chosen one has somewhere to go.
    give_keys({"groq", "google"});
  }
  // The clock captures this fixture and must be removed before the fixture is destroyed.
  void TearDown() override { ai::set_ai_usage_clock_for_tests({}); }

  // A request as the router gets it: from a phone on the shop network, or
  // through the tunnel (the tunnel client on this computer, forwarding).
  Reply ask(const std::string& question, bool through_tunnel = false) {
    return through_tunnel ? ask_from("127.0.0.1", question, "203.0.113.9") : ask_from("192.168.0.20", question);
  }
  // The peer address and the forwarded address together decide who the customer is. An empty
  // forwarded_for means a direct request: a local host name and no x-forwarded-for header. The
  // port is the same for each request, so it cannot tell customers apart.
  Reply ask_from(const std::string& peer, const std::string& question, const std::string& forwarded_for = "") {
    ServerRequest r;
    r.method = "POST";
    r.target = "/api/ask";
    r.peer = PeerAddress{peer, 50000};
    r.headers.add("host", forwarded_for.empty() ? "192.168.0.12:8790" : "shop.example.net");
    if (!forwarded_for.empty()) r.headers.add("x-forwarded-for", forwarded_for);
    r.headers.add("content-type", "application/json");
    r.body = body_from_text(json_write(Json{{"question", question}}));
    // The router is new for each question, so counts that carry over from one question to the next
    // cannot come from it.
    Router router = shop_server::build_router_with(state_, shop_server::registered_route_handlers(), {}, {});
    ServerResponse out = serve_in_process(router, r);
    auto parsed = json_parse(out.body);
    return {http_status_code(out.status), parsed ? *parsed : Json(out.body)};
  }

  std::atomic<int64_t> ticks_{0};
  shop_server::ServerState state_;
};

TEST_F(AskRoute, CustomerQuestionsAsTable) {
  const std::string fails = "곳 모두 실패했습니다. 마지막 이유: ";
  const std::string groq_path = "/groq/v1/chat/completions";
  // The rows run in order on one set of counters. With 200 uses a day the third row leaves 199,
  // the blank question takes one more, and the last row leaves 197. The first row is too long as
  // well, yet gets 503: whether the shop answers at all is decided before the length.
  struct Case {
    std::string provider;  // the shop's choice
    std::string question;
    Json groq_answers;  // scripted replies of the first provider
    int status;
    std::string member, text;
    // Empty for the refusals and failures, where no remaining count is checked.
    std::optional<uint32_t> left;
  } cases[] = {
      {"", std::string(501, 'x'), Json::array(), 503, "error", "이 가게는 자동 응대를 켜지 않았습니다.", {}},
      {"groq", std::string(501, 'x'), Json::array(), 400, "error", "질문이 너무 깁니다.", {}},
      {"groq",
       [] {
         // 500 Korean syllables are 1500 bytes in UTF-8, so this row passes only if the limit
         // counts characters and not bytes.
         std::string s;
         for (int i = 0; i < 500; ++i) s += "빵";
         return s;
       }(),
       Json::array(), 200, "answer", "openai says hi", 199u},
      // Blank: both providers fail at once; the question counts once.
      {"groq", "   ", Json::array(), 502, "error", "2" + fails + "질문이 비어 있습니다.", {}},
      // The first provider fails, the second answers; one more use gone.
      {"groq", "소금빵 있어요?", Json::array({{{"status", 500}, {"body", Json::object()}}}), 200, "answer",
       "gemini says hi", 197u},
  };
  for (const auto& c : cases) {
    state_.ai_provider->set(c.provider);
    // Scripted anew for each row, so none depends on what an earlier one set. An empty script
    // becomes a single empty object, which gives the simulator's ordinary answer.
    ASSERT_TRUE(sim_->answer(groq_path, c.groq_answers.empty() ? Json::array({Json::object()}) : c.groq_answers));
    const Reply r = ask(c.question);
    EXPECT_EQ(r.status, c.status) << c.question.substr(0, 20) << json_write(r.body);
    EXPECT_EQ(r.body.value(c.member, ""), c.text) << c.question.substr(0, 20);
    if (c.left) {
      // A missing "left" reads as 0 and so fails against 199 or 197.
      EXPECT_EQ(r.body.value("left", 0u), *c.left);
    }
  }
  // The turned-off and too-long questions took no slot and counted nothing.
  EXPECT_EQ(usage_.state.usage.customer, 3u);
  // The prompt: the rules, the background, the stance, then the shop and the
  // trimmed question.
  const Json last = sim_->requests().back();
  // The last row fell through to the second provider, so the last request seen is in that
  // provider's form, with systemInstruction and contents.
  const Json sent = *json_parse(last["body"].get<std::string>());
  EXPECT_TRUE(sent["systemInstruction"]["parts"][0]["text"].get<std::string>().starts_with(
      "You answer customer questions for a shop"));
  EXPECT_TRUE(sent["contents"][0]["parts"][0]["text"].get<std::string>().ends_with(
      "\n\nCUSTOMER QUESTION:\n소금빵 있어요?"));
}

TEST_F(AskRoute, TheLastUseOfTheDayStillTriesEveryProvider) {
  // One use below the day's total of 200, dated on the day the test clock shows.
  usage_.state.usage = {kMidnight, 199, 0, 0};
  // The use is taken once per question, not once per provider. If the second attempt took another,
  // it would find the total reached and this question would fail.
  ASSERT_TRUE(sim_->answer("/groq/v1/chat/completions", Json::array({{{"status", 503}, {"raw", "down"}}})));
  const Reply last = ask("오늘 열어요?");
  EXPECT_EQ(last.status, 200);
  EXPECT_EQ(last.body["answer"], "gemini says hi");
  EXPECT_EQ(last.body["left"], 0);
  EXPECT_EQ(usage_.state.usage.customer, 200u);
  // This address has not asked before, so neither its spacing nor its own share can refuse it;
  // only the shop's total can.
  const Reply r = ask_from("192.168.0.30", "오늘 열어요?");
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body["error"], std::string(ai::kAiLimitText));
}

TEST_F(AskRoute, EachPhoneHasAShareAndASpacingOfItsOwn) {
  ASSERT_TRUE(sim_->answer("/groq/v1/chat/completions", Json::array({Json::object()})));
  std::atomic<int64_t> now{kMidnight + 100};
  // Replaces the stepping clock: time now stands still until the test moves it, which the checks
  // within one second need.
  ai::set_ai_usage_clock_for_tests([&] { return now.load(); });
  const std::string first = "192.168.0.21", second = "192.168.0.22";
  // Within the same second two phones are both answered, the same one twice is not.
  EXPECT_EQ(ask_from(first, "영업시간?").status, 200);
  EXPECT_EQ(ask_from(second, "영업시간?").status, 200);
  EXPECT_EQ(ask_from(first, "영업시간?").status, 429);
  // Two clients through the tunnel are two as well.
  EXPECT_EQ(ask_from("127.0.0.1", "영업시간?", "203.0.113.9").status, 200);
  EXPECT_EQ(ask_from("127.0.0.1", "영업시간?", "203.0.113.10").status, 200);
  // One phone spends its share of the day; the others are still answered.
  for (uint32_t used = 1; used < ai::kAiDailyUsesPerClient; ++used) {
    // Counting starts at 1 because the phone was already answered once. A gap exactly as long as
    // the spacing is enough.
    now += ai::kCustomerSpacingSeconds;
    ASSERT_EQ(ask_from(first, "영업시간?").status, 200) << used;
  }
  // The spacing has passed once more, so the refusal below can only be about the share; the limit
  // text confirms it.
  now += ai::kCustomerSpacingSeconds;
  const Reply spent = ask_from(first, "영업시간?");
  EXPECT_EQ(spent.status, 429);
  EXPECT_EQ(spent.body["error"], std::string(ai::kAiLimitText));
  EXPECT_EQ(ask_from(second, "영업시간?").status, 200);
  // The first phone's full share, two answers for the second phone and two through the tunnel make
  // the extra 4. The two refused questions are not in the sum.
  EXPECT_EQ(usage_.state.usage.customer, ai::kAiDailyUsesPerClient + 4);
  // A new day gives the spent phone its share again.
  now += ai::kAiDaySeconds;
  EXPECT_EQ(ask_from(first, "영업시간?").status, 200);
}

TEST_F(AskRoute, TheCustomerPromptShowsOnlyWhatCanBeOrdered) {
  ASSERT_TRUE(sim_->answer("/groq/v1/chat/completions", Json::array({Json::object()})));
  // Three cases of a menu entry: a price, a price of 0, and no price. Only the first may reach the
  // provider.
  state_.shop_profile->set(Json{{"name", "빵집"},
                                {"menu", Json::array({{{"name", "소금빵"}, {"price", 3000}},
                                                      {{"name", "비밀메뉴"}, {"price", 0}},
                                                      {{"name", "시식빵"}}})}});
  ASSERT_EQ(ask("뭐 팔아요?").status, 200);
  const Json sent = *json_parse(sim_->requests().back()["body"].get<std::string>());
  const std::string text = json_write(sent);
  // The whole request is searched as text, so a hidden name is found wherever it stands. This
  // positive match also shows that Korean text can be found in it, without which the two checks
  // below would prove nothing.
  EXPECT_NE(text.find("소금빵"), std::string::npos);
  EXPECT_EQ(text.find("비밀메뉴"), std::string::npos);
  EXPECT_EQ(text.find("시식빵"), std::string::npos);
}

TEST_F(AskRoute, NoKeyAtAllTakesASlotButCountsNothing) {
  // Stands in for the store with the keys given in SetUp until the end of this test.
  qs::test::ScopedFakeCredentialStore empty;
  const Reply r = ask("영업시간?", true);  // through the tunnel too
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body["error"], "API 키가 하나도 없습니다. AI 화면의 「AI 키」에서 넣어 주세요.");
  EXPECT_EQ(usage_.state.usage.customer, 0u);
  // The slot taken for the question has to be given back on failure too, or later customers would
  // be held off by a question that has ended.
  EXPECT_EQ(usage_.state.customer_in_flight, 0u);
}

TEST_F(AskRoute, SlowProvidersHoldUpNoOtherRoute) {
  qs::test::LoopbackShopServer server;
  server.start(state_);
  ASSERT_TRUE(sim_->answer("/groq/v1/chat/completions", Json::array({{{"delay", 2}}})));
  // Each call opens its own connection and gives 0 when no answer comes, which fails the
  // comparison with 200. Both questions come from the same address; they pass the spacing because
  // the fixture's clock jumps at each read.
  auto post = [&] {
    qs::test::RawHttpClient client(server.port());
    const std::string body = R"({"question":"천천히"})";
    EXPECT_TRUE(client.send(qs::test::raw_request("POST", "/api/ask", "127.0.0.1:" + std::to_string(server.port()),
                                                  "content-type: application/json\r\n", body)));
    auto a = client.read_answer();
    return a ? a->status : 0;
  };
  // A future from std::async waits in its destructor. Both are declared after the server, so even
  // when an ASSERT leaves the test early the threads end before the server goes.
  auto first = std::async(std::launch::async, post);
  auto second = std::async(std::launch::async, post);
  // Both questions must have reached the provider before the status is asked for, otherwise the
  // test could pass without anything being held up.
  ASSERT_TRUE(qs::test::eventually([&] { return sim_->requests().size() == 2; }));
  qs::test::RawHttpClient client(server.port());
  ASSERT_TRUE(client.send(qs::test::raw_request("GET", "/api/ai-status", "127.0.0.1:" + std::to_string(server.port()))));
  auto status = client.read_answer();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  // Checked only after the status answer was read: the two-second delay is still running, so that
  // answer did not wait for the question.
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still asking
  EXPECT_EQ(first.get(), 200);
  EXPECT_EQ(second.get(), 200);
}

}  // namespace
}  // namespace qs::shop_public
