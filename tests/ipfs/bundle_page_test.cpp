#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "ipfs/bundle_page.h"

namespace qs::ipfs {
namespace {

Json page_json(std::string_view text) { return *json_parse(text); }

std::string page_of(std::string_view metadata) { return render_bundle_page(page_json(metadata)).value_or("<none>"); }

bool page_has(const std::string& page, std::string_view piece) { return page.find(piece) != std::string::npos; }

TEST(BundlePage, WorkPageGolden) {
  EXPECT_EQ(page_of(R"({"quorn_asset":{"title":"비 <b>\"오는\"</b> 날's","kind":"book","theme":"paper",)"
                    R"("cover":"https://c.example/a.png?x=1&y=2","maker":"김","note":"한정판","asset":"RAIN/BOOK#1",)"
                    R"("body":"첫 줄\n둘째 줄","credits":"지은이 김","listen":"https://l.example/"}})"),
            "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
            "content=\"width=device-width,initial-scale=1\"><title>비 &lt;b&gt;&quot;오는&quot;&lt;/b&gt; 날's</title>"
            "<style>:root{color-scheme:light dark}body{margin:0;background:#f4f1ea;color:#1c1b18;font:16px/1.7 "
            "-apple-system,BlinkMacSystemFont,'Apple SD Gothic Neo','Noto Sans KR',system-ui,sans-serif}"
            "main{max-width:640px;margin:0 auto;padding:28px 18px 72px}.cv{width:100%;aspect-ratio:3 / 4;object-fit:cover;"
            "border-radius:14px;display:block;margin-bottom:22px}h1{font-size:28px;line-height:1.3;margin:0 0 6px;"
            "letter-spacing:-.01em}.ar{color:#6b675e;margin:0 0 6px;font-size:16px}.nt{color:#8a5a2b;margin:0 0 6px;"
            "font-size:15px}.as{color:#6b675e;opacity:.72;font-size:13px;margin:0 0 22px;word-break:break-all}"
            "h2{font-size:13px;color:#6b675e;margin:28px 0 8px;letter-spacing:.1em;text-transform:none}"
            ".ly{white-space:pre-wrap;font-size:15px;line-height:1.9;margin:0}.go{margin-top:30px;padding-top:18px;"
            "border-top:1px solid #6b675e44}.go a{color:#8a5a2b;font-size:16px}.go small{color:#6b675e;opacity:.8;"
            "font-size:13px;line-height:1.6;display:block;margin-top:8px}</style></head><body><main>"
            "<img class=\"cv\" src=\"https://c.example/a.png?x=1&amp;y=2\" alt=\"\">"
            "<h1>비 &lt;b&gt;&quot;오는&quot;&lt;/b&gt; 날's</h1><p class=\"ar\">김</p><p class=\"nt\">한정판</p>"
            "<p class=\"as\">RAIN/BOOK#1</p><h2>소개</h2><pre class=\"ly\">첫 줄\n둘째 줄</pre>"
            "<h2>지은이</h2><pre class=\"ly\">지은이 김</pre><p class=\"go\"><a href=\"https://l.example/\" "
            "target=\"_blank\" rel=\"noopener noreferrer\">책 보러 가기</a><br><small>이 주소는 만든 곳이 살아 있는 동안 "
            "열립니다. 위의 표지와 내용은 이 폴더 안에 있어 그와 무관하게 남습니다.</small></p></main></body></html>");
}

TEST(BundlePage, WorkPageChoices) {
  // Only a title: the default theme, a square cover rule, no fragments.
  const std::string bare = page_of(R"({"quorn_song":{"title":" "}})");
  EXPECT_TRUE(page_has(bare, "background:#12141c")) << bare;
  EXPECT_TRUE(page_has(bare, "<body><main><h1> </h1></main>"));
  const std::string ticket = page_of(R"({"quorn_asset":{"title":"t","kind":"Ticket","body":"b","listen":"x"}})");
  EXPECT_TRUE(page_has(ticket, "aspect-ratio:1 / 1"));
  EXPECT_TRUE(page_has(ticket, "<h2>가사</h2>"));
  EXPECT_TRUE(page_has(ticket, ">노래 듣기 · 악보 보기</a>"));
  const std::string game = page_of(R"({"quorn_asset":{"title":"t","kind":"game","theme":"mint","credits":"c"}})");
  EXPECT_TRUE(page_has(game, "<h2>만든 사람</h2>"));
  EXPECT_TRUE(page_has(game, "border-top:1px solid #8fb3a844"));
  // A blank member gives no fragment.
  EXPECT_FALSE(page_has(page_of(R"({"quorn_asset":{"title":"t","maker":"  ","cover":""}})"), "class=\"ar\""));

  EXPECT_EQ(page_of(R"({"quorn_asset":{"html":"  <p>own</p>\n","title":"t"}})"), "  <p>own</p>\n");
  EXPECT_TRUE(page_has(page_of(R"({"quorn_asset":{"html":" \n ","title":"t"}})"), "<h1>t</h1>"));
  // quorn_asset wins even without a title; then the menu, never the song.
  EXPECT_EQ(page_of(R"({"quorn_asset":{"title":""},"quorn_song":{"title":"s"}})"), "<none>");
  EXPECT_TRUE(page_has(page_of(R"({"quorn_asset":{},"quorn_song":{"title":"s"},"quorn_menu":{"items":[]}})"),
                       "<title>메뉴</title>"));
}

TEST(BundlePage, MenuPage) {
  struct Case {
    std::string menu;
    std::string row;
  };
  const std::vector<Case> cases = {
      {R"({"currency":"USD","items":[{"name":"라떼","price":12.9}]})", "<li><div><b>라떼</b><span>12 $</span></div></li>"},
      {R"({"currency":"EUR","items":[{"name":"a","price":12}]})", "<li><div><b>a</b><span>12 RVN</span></div></li>"},
      {R"({"currency":"krw","items":[{"name":"a","price":12}]})", "<li><div><b>a</b><span>12 RVN</span></div></li>"},
      {R"({"items":[{"name":"a","price":4500}]})", "<li><div><b>a</b><span>4500 원</span></div></li>"},
      {R"({"items":[{"name":"a","price":0},{"price":-1},{"price":"9"},7]})",
       "<li><div><b>a</b><span>가격 문의</span></div></li><li><div><b></b><span>가격 문의</span></div></li>"
       "<li><div><b></b><span>가격 문의</span></div></li><li><div><b></b><span>가격 문의</span></div></li>"},
      {R"({"items":[{"name":"<a>","image":"Qm\"x","price":1}]})",
       "<li><img src=\"/ipfs/Qm&quot;x\" alt=\"\" loading=\"lazy\"><div><b>&lt;a&gt;</b><span>1 원</span></div></li>"},
  };
  for (const Case& c : cases) {
    const std::string page = page_of(R"({"quorn_menu":)" + c.menu + "}");
    EXPECT_TRUE(page_has(page, "<h1>메뉴</h1><ul>" + c.row + "</ul>")) << page;
    EXPECT_TRUE(page.starts_with("<!doctype html><meta charset=\"utf-8\">"));
  }
  EXPECT_EQ(page_of(R"({"quorn_menu":{"items":{"a":1}}})"), "<none>");
  EXPECT_EQ(page_of(R"({"quorn_menu":{}})"), "<none>");
  EXPECT_EQ(page_of("7"), "<none>");
  EXPECT_EQ(page_of(R"({"name":"x"})"), "<none>");
}

}  // namespace
}  // namespace qs::ipfs
