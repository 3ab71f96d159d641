// A route's declared answer is held on its way out, as a command's is: a
// success that departs from the declaration is reported against the route,
// a refusal is not checked.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/record.h"
#include "shop_server/json_replies.h"
#include "shop_server/routes.h"
#include "shop_server/server_state.h"
#include "support/caught_shape_faults.h"

namespace qs::shop_server {
namespace {

using test::CaughtFaults;

ServerResponse answer_of(std::string_view pattern) {
  const RouteHandlers handlers = registered_route_handlers();
  const RouteHandler* handler = handlers.find("GET", pattern);
  if (handler == nullptr) {
    ADD_FAILURE() << "no handler for " << pattern;
    return {};
  }
  ServerState state;
  ServerRequest request;
  request.method = "GET";
  request.target = std::string(pattern);
  return (*handler)(state, request);
}

TEST(RouteAnswers, ASuccessIsHeldToItsDeclarationAndARefusalIsNot) {
  struct Case {
    const char* what;
    const char* pattern;
    RouteAnswer answer;
    ServerResponse response;
    const char* fault;  // "" for none; else what the report holds
  };
  const Case cases[] = {
      {"the declared record", "/planted/record", answers<ErrorReply>(),
       json_reply(HttpStatus::ok, Json{{"error", "nope"}}), ""},
      {"a member of another name", "/planted/renamed", answers<ErrorReply>(),
       json_reply(HttpStatus::ok, Json{{"message", "nope"}}), "`message`"},
      {"a member of another kind", "/planted/kind", answers<ErrorReply>(),
       json_reply(HttpStatus::ok, Json{{"error", 5}}), "error"},
      {"a page where a record is declared", "/planted/page", answers<ErrorReply>(),
       ServerResponse::text(HttpStatus::ok, "<p>hi</p>"), "bytes where a value is declared"},
      {"JSON where bytes are declared", "/planted/bytes", answers<RawBytes>(),
       json_reply(HttpStatus::ok, Json{{"error", "nope"}}), "a value where bytes are declared"},
      {"JSON of no fixed shape", "/planted/free", answers<FreeJson>(), json_reply(HttpStatus::ok, Json{{"any", 1}}),
       ""},
      {"a refusal in another shape", "/planted/refusal", answers<ErrorReply>(),
       json_reply(HttpStatus::not_found, Json{{"reason", "off"}}), ""},
  };
  for (const Case& c : cases)
    add_route(RouteGroup::main, "GET", c.pattern, gate::shop, c.answer,
              [r = c.response](const ServerState&, ServerRequest&) { return r; });

  CaughtFaults caught;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ServerResponse got = answer_of(c.pattern);
    // The check only looks: the answer goes out as the handler gave it.
    EXPECT_EQ(got.body, c.response.body);
    const std::vector<std::string> faults = caught.take();
    if (std::string_view(c.fault).empty()) {
      EXPECT_TRUE(faults.empty()) << faults.front();
    } else {
      ASSERT_EQ(faults.size(), 1u);
      EXPECT_TRUE(faults[0].starts_with("answer of GET " + std::string(c.pattern) + ": ")) << faults[0];
      EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
    }
  }
}

// A route is added with its gate and its answer, or not at all.
static_assert(!std::is_default_constructible_v<RouteAnswer>);

TEST(RouteAnswers, TheTableKeepsEachRoutesDeclaration) {
  const auto entry_of = [](std::string_view pattern) -> std::optional<RouteEntry> {
    for (const RouteEntry& e : route_table())
      if (e.pattern == pattern) return e;
    return std::nullopt;
  };
  add_route(RouteGroup::main, "GET", "/planted/declared", gate::shop, answers<FreeJson>(), {});
  std::optional<RouteEntry> first = entry_of("/planted/declared");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->answer.kind, AnswerForm::Kind::free);
  EXPECT_EQ(first->gate, gate::shop);
  EXPECT_TRUE(std::string_view(first->file).ends_with("tests/shop_server/route_answers_test.cpp")) << first->file;
  // A second add of the same route replaces its declaration with its handler.
  add_route(RouteGroup::main, "GET", "/planted/declared", gate::sealed, answers<RawBytes>(),
            [](const ServerState&, ServerRequest&) { return ServerResponse::empty(HttpStatus::no_content); });
  std::optional<RouteEntry> again = entry_of("/planted/declared");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->answer.kind, AnswerForm::Kind::bytes);
  EXPECT_EQ(again->gate, gate::sealed);
}

// The routes of one path stand behind one gate: another method of it with
// another gate is refused where it is added.
TEST(RouteAnswers, APathsRoutesTakeOneGate) {
  add_route(RouteGroup::main, "GET", "/planted/one-gate", gate::shop, answers<FreeJson>(), {});
  try {
    add_route(RouteGroup::main, "POST", "/planted/one-gate", gate::sealed, answers<FreeJson>(), {});
    ADD_FAILURE() << "a second gate for the path was taken";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "route with another gate than its path's GET route: POST /planted/one-gate");
  }
  add_route(RouteGroup::main, "POST", "/planted/one-gate", gate::shop, answers<FreeJson>(), {});
}

}  // namespace
}  // namespace qs::shop_server
