/*
 * Checks the two helpers that put text into HTML: one escapes a single text, the other turns a
 * list member of a JSON object into escaped list items.
 */
#include "recovery/html_text.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"

namespace qs::recovery {
namespace {

TEST(RecoveryHtmlText, EscapesThreeCharactersOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a<b&c>", "a&lt;b&amp;c&gt;"},
      {"&amp;", "&amp;amp;"},  // no entity is recognised
      {"\"quoted\" 'single'", "\"quoted\" 'single'"},
      {"가게 <&> 이름", "가게 &lt;&amp;&gt; 이름"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(html_escape_text(c.in), c.out) << c.in;
}

TEST(RecoveryHtmlText, ListItemsOfTextsOnly) {
  // Five elements give two items: the number, the null and the nested array are skipped without
  // leaving an empty item. A member that is missing or not a list gives an empty text, not an
  // error.
  const Json object = Json{{"steps", Json::array({"first <1>", 2, "second & last", nullptr, Json::array({"x"})})},
                           {"name", "not a list"}};
  struct Case {
    const char* member;
    const char* out;
  } cases[] = {
      {"steps", "<li>first &lt;1&gt;</li><li>second &amp; last</li>"},
      {"name", ""},
      {"missing", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(html_list_items(object, c.member), c.out) << c.member;
  EXPECT_EQ(html_list_items(Json::array({"a"}), "steps"), "");
  EXPECT_EQ(html_list_items(Json{{"steps", Json::array()}}, "steps"), "");
}

}  // namespace
}  // namespace qs::recovery
