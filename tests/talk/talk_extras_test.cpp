// The wallet's asset names for the talk screen, and translation through a
// stand-in of the product's web service on loopback.
#include "support/loopback_server.h"
#include "talk/talk_extras.h"
#include "talk_fixture.h"

namespace qs::talk::test {
namespace {

using qs::testing::Connection;
using qs::testing::http_answer;
using qs::testing::LoopbackServer;

using TalkExtras = TalkSuite;

TEST_F(TalkExtras, AssetNamesInByteOrder) {
  // The names arrive out of order, one with an amount of 0. The answer keeps that one and sorts by
  // byte: "A" before the longer "A/SUB", and capitals (0x41 up) before "a" (0x61).
  env_->node.fault("result", "listmyassets", 0, 1, R"("result":{"B":1,"A/SUB":0,"a":2,"A":1})");
  EXPECT_EQ(outcome("talk_my_assets"), R"({"ok":true,"assets":["A","A/SUB","B","a"]})");
  env_->node.fault("result", "listmyassets", 0, 1, R"("result":null)");
  EXPECT_EQ(outcome("talk_my_assets"), R"({"ok":true,"assets":[]})");
  // With the node gone the answer still carries "assets" as an empty list, so a caller can walk it
  // without looking at "ok" first.
  env_->node.fault("drop", "listmyassets", 0, -1);
  const Json down = answer("talk_my_assets");
  EXPECT_EQ(down["ok"], false);
  EXPECT_FALSE(down["why"].get<std::string>().empty());
  EXPECT_EQ(down["assets"], Json::array());
}

TEST_F(TalkExtras, TranslationAnswers) {
  struct Case {
    int status;
    std::string body;
    std::string want;
  };
  // The body decides, not the status: a 500 with a translation counts as one. An "error" string is
  // passed on even when empty. JSON without a translation string gets a fixed text, and a body
  // that is not JSON gets another.
  const std::vector<Case> cases = {
      {500, R"({"translation":"hello"})", R"({"translation":"hello"})"},
      {200, R"({"error":"quota"})", "error: quota"},
      {200, R"({"error":""})", "error: "},
      {200, R"({"translation":null})", "error: 옮기지 못했습니다"},
      {200, R"(["hello"])", "error: 옮기지 못했습니다"},
      {200, "<html>busy</html>", "error: 답을 읽지 못했습니다: "},
  };
  for (const Case& c : cases) {
    // Declared before the service because the handler writes to it by reference.
    std::string seen;
    LoopbackServer service([&](Connection& conn) {
      if (auto req = conn.read_request()) {
        seen = req->method + " " + req->target + " " + req->body;
        conn.write(http_answer(c.status, c.body));
      }
    });
    set_translate_service_base(service.url("/"));
    EXPECT_EQ(outcome("talk_translate_ready"), R"({"ready":true})");
    const std::string got = outcome("talk_translate", {{"text", " 안녕 "}, {"to", "en"}});
    EXPECT_TRUE(got.starts_with(c.want)) << got;
    // The text goes out with its outer spaces, untrimmed.
    EXPECT_EQ(seen, R"(POST /api/translate {"text":" 안녕 ","to":"en"})");
  }
  // No address set: nothing is sent.
  LoopbackServer unused([](Connection& conn) { conn.read_request(); });
  // The base outlives a test, so this also drops the address of the last service.
  set_translate_service_base("");
  EXPECT_EQ(outcome("talk_translate_ready"), R"({"ready":false})");
  EXPECT_EQ(outcome("talk_translate", {{"text", "x"}, {"to", "en"}}), "error: 옮기지 못했습니다");
  EXPECT_EQ(unused.connections(), 0);
}

}  // namespace
}  // namespace qs::talk::test
