/*
 * Pins the exact markup that html_escape_attr and menu_item_card produce. The card cases are
 * parsed from JSON text first, so they cover items of the wrong type as well as proper ones.
 */
#include "base/json.h"
#include "base/text.h"
#include "shop/listing_text.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

namespace qs::shop {
namespace {

using test::parse;

TEST(ListingText, HtmlEscape) {
  // An ampersand is escaped even where it already begins an entity, so escaping a text twice
  // changes it.
  EXPECT_EQ(html_escape_attr("&lt;"), "&amp;lt;");
  EXPECT_EQ(html_escape_attr("<a href=\"x\">it's</a>"), "&lt;a href=&quot;x&quot;&gt;it's&lt;/a&gt;");
  EXPECT_EQ(html_escape_attr("원 & 원"), "원 &amp; 원");
}

TEST(ListingText, MenuItemCard) {
  struct Case {
    const char* item;
    const char* card;
  };
  // A price is cut to a whole number, so 12000.9 shows as 12000, and 1e30 stops at the largest
  // int64. Zero, negative, text and missing prices get the inquiry wording instead.
  const Case cases[] = {
      {R"({"name":"Latte","price":12000.9,"image":"QmX"})",
       R"(<li><img src="/ipfs/QmX" alt="" loading="lazy"><div><b>Latte</b><span>12000 원</span></div></li>)"},
      {R"({"name":"<b>Tea</b>","price":3000})", "<li><div><b>&lt;b&gt;Tea&lt;/b&gt;</b><span>3000 원</span></div></li>"},
      {R"({"name":"A","price":0,"image":""})", "<li><div><b>A</b><span>가격 문의</span></div></li>"},
      {R"({"name":"A","price":-5})", "<li><div><b>A</b><span>가격 문의</span></div></li>"},
      {R"({"name":"A","price":"5000"})", "<li><div><b>A</b><span>가격 문의</span></div></li>"},
      {R"({"name":5})", "<li><div><b></b><span>가격 문의</span></div></li>"},
      {R"({"name":"A","price":1e30,"image":"a\"b"})",
       R"(<li><img src="/ipfs/a&quot;b" alt="" loading="lazy"><div><b>A</b><span>9223372036854775807 원</span></div></li>)"},
      {"[1,2]", "<li><div><b></b><span>가격 문의</span></div></li>"},
  };
  for (const auto& c : cases) EXPECT_EQ(menu_item_card(parse(c.item), "원"), c.card) << c.item;
}

}  // namespace
}  // namespace qs::shop
