// Fetching the signed lists: only the one allowed address, redirects and
// errors answered rather than followed, the 8 MiB bound with and without a
// declared length, a body cut short, and invalid UTF-8 replaced.
#include <gtest/gtest.h>

#include "market/market_commands.h"
#include "market/market_queries.h"
#include "support/answer_json.h"
#include "support/json_text.h"
#include "support/loopback_server.h"

namespace qs::market {
namespace {

using qs::testing::Connection;
using qs::testing::http_answer;
using qs::testing::LoopbackServer;

// Checks the UTF-8 repair on its own, then fetches lists from a loopback server that writes
// prepared raw replies. A fetch is answered for the address last given to set_signed_list_address,
// so every test sets that address after its server is up and its URL known. The get helper turns
// the result into JSON text or "error: " and the message, which lets refusals, HTTP failures and
// good bodies share one comparison.
TEST(Utf8Lossy, ReplacesEachBrokenSequence) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain 목록", "plain 목록"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xEA\xB0", "\xEF\xBF\xBD"},              // a cut Hangul syllable: one replacement
      {"\xEA\xB0" "x", "\xEF\xBF\xBD" "x"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

class SignedLists : public ::testing::Test {
 protected:
  // The address outlives a test, so it is emptied here; the next test may count on starting with
  // none set.
  ~SignedLists() override { set_signed_list_address(""); }
  static std::string get(const std::string& url) {
    auto r = qs::test::answer_json(market_http_get(url));
    return r ? json_write(*r) : "error: " + r.message();
  }
};

TEST_F(SignedLists, OnlyTheAllowedAddressIsAsked) {
  LoopbackServer server([](Connection& c) {
    if (c.read_request()) c.write(http_answer(200, "[]"));
  });
  const std::string allowed = server.url("/lists/signed-lists.json");
  EXPECT_EQ(get(allowed), "error: " + std::string(kNotAllowedUrlText));  // no address set yet
  set_signed_list_address(allowed);
  std::string upper = allowed;
  // Changes the case of the directory alone, giving "/LISTS/signed-lists.json" at the same length,
  // to show that the path is compared by case.
  upper.replace(upper.find("lists/signed"), 5, "LISTS");
  for (const std::string& other : {allowed + "?", allowed + "/", upper, server.url("/lists/other.json")})
    EXPECT_EQ(get(other), "error: " + std::string(kNotAllowedUrlText)) << other;
  // No connection at all means the address was compared before any network use, also for the
  // request made while none was set.
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(get(allowed), R"({"ok":true,"status":200,"text":"[]"})");
}

TEST_F(SignedLists, AnswersAndLimits) {
  // The pair sits on both sides of the bound: kListMaxBytes is still accepted, one byte more is
  // not.
  const std::string at_limit(kListMaxBytes, 'x');
  const std::string over_limit(kListMaxBytes + 1, 'x');
  struct Case {
    const char* name;
    std::string raw;  // what the server writes before closing
    std::string answer;
  } cases[] = {
      {"redirect not followed", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n",
       R"({"ok":false,"status":302,"text":""})"},
      {"not found", http_answer(404, "missing"), R"({"ok":false,"status":404,"text":""})"},
      {"invalid UTF-8", http_answer(200, "a\xFF" "b"), "{\"ok\":true,\"status\":200,\"text\":\"a\xEF\xBF\xBD" "b\"}"},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a little", "error: " + std::string(kListCutText)},
      {"over the limit, declared", http_answer(200, over_limit), "error: " + std::string(kListTooLargeText)},
      {"over the limit, undeclared", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over_limit,
       "error: " + std::string(kListTooLargeText)},
  };
  // The cut reply declares 100 bytes and sends 13, so it must fail rather than pass as a short
  // list. The undeclared one gives no length to refuse by, so its size shows only as the body
  // arrives.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server([&](Connection& conn) {
      if (conn.read_request()) conn.write(c.raw);
    });
    // Every case has its own server and so its own URL; without setting it again the fetch would
    // be refused as not allowed.
    set_signed_list_address(server.url("/lists/signed-lists.json"));
    EXPECT_EQ(get(signed_list_address()), c.answer);
  }
  // Exactly the limit is answered, with or without a declared length.
  for (const std::string& raw : {http_answer(200, at_limit), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + at_limit}) {
    LoopbackServer server([&](Connection& conn) {
      if (conn.read_request()) conn.write(raw);
    });
    set_signed_list_address(server.url("/lists/signed-lists.json"));
    auto r = qs::test::answer_json(market_http_get(signed_list_address()));
    ASSERT_TRUE(r) << r.message();
    // The body is plain ASCII, so nothing is replaced and the text has as many bytes as were sent.
    // Comparing sizes keeps megabytes of x out of a failure message.
    EXPECT_EQ((*r)["text"].get_ref<const std::string&>().size(), kListMaxBytes);
  }
}

TEST_F(SignedLists, NobodyListening) {
  std::string url;
  {
    // The server lives to the end of this block. Its URL stays well formed, but nothing listens
    // there when the fetch is made.
    LoopbackServer server([](Connection&) {});
    url = server.url("/lists/signed-lists.json");
  }
  set_signed_list_address(url);
  EXPECT_EQ(get(url), "error: " + std::string(kListUnreachableText));
}

}  // namespace
}  // namespace qs::market
