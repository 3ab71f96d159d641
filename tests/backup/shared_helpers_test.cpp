/*
 * Pins two helpers of the backup code: attribute escaping, checked on whole strings, and the
 * per-hop redirect decision, whose refusal arrives as an error message rather than as a step.
 */
#include "backup/shared_helpers.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace qs::backup {
namespace shared_helpers_test {

TEST(SharedHelpers, AttributeEscapeTouchesFourCharactersOnce) {
  // Input that already holds an entity gets its ampersand escaped again; nothing detects earlier
  // escaping.
  EXPECT_EQ(html_escape_attr("&amp;"), "&amp;amp;");
  EXPECT_EQ(html_escape_attr("<a href=\"x\">'</a>"), "&lt;a href=&quot;x&quot;&gt;'&lt;/a&gt;");
  EXPECT_EQ(html_escape_attr("plain text 한글"), "plain text 한글");
}

TEST(SharedHelpers, HttpsOnlyRedirects) {
  const std::vector<std::string> none, five(5, "https://a/");
  struct Case {
    bool https_only;
    std::string target;
    const std::vector<std::string>* followed;
    std::string outcome;
  } cases[] = {
      {true, "http://a/", &none, "insecure-redirect"},  {true, "HTTPS://a/", &none, "insecure-redirect"},
      {true, "https://a/", &none, "follow"},            {true, "https://a/", &five, "stop"},
      {false, "http://a/", &none, "follow"},            {false, "http://a/", &five, "stop"},
      {true, "/relative", &none, "insecure-redirect"},
  };
  for (const auto& c : cases) {
    auto step = https_only_redirect_rule(c.https_only, c.target, *c.followed);
    // A refusal is compared by its message, so one outcome column covers the error and both steps.
    const std::string got = !step ? step.message() : *step == RedirectStep::follow ? "follow" : "stop";
    EXPECT_EQ(got, c.outcome) << c.target << " after " << c.followed->size();
  }
}

}  // namespace shared_helpers_test
}  // namespace qs::backup
