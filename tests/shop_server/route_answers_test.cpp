// A route's declared answer is held on its way out, as a command's is: a
// success that departs from the declaration is reported against the route,
// a refusal is not checked.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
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
    add_route(RouteGroup::main, "GET", c.pattern, c.answer,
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

TEST(RouteAnswers, TheTableKeepsEachRoutesDeclaration) {
  add_route(RouteGroup::main, "GET", "/planted/undeclared",
            [](const ServerState&, ServerRequest&) { return ServerResponse::empty(HttpStatus::no_content); });
  auto form_of = [](std::string_view pattern) {
    for (const RouteEntry& e : route_table())
      if (e.pattern == pattern) return e.answer.kind;
    ADD_FAILURE() << "not in the table: " << pattern;
    return AnswerForm::Kind::undeclared;
  };
  EXPECT_EQ(form_of("/planted/undeclared"), AnswerForm::Kind::undeclared);
  // A second add of the same route replaces its declaration with its handler.
  add_route(RouteGroup::main, "GET", "/planted/undeclared", answers<RawBytes>(),
            [](const ServerState&, ServerRequest&) { return ServerResponse::empty(HttpStatus::no_content); });
  EXPECT_EQ(form_of("/planted/undeclared"), AnswerForm::Kind::bytes);
}

}  // namespace
}  // namespace qs::shop_server
