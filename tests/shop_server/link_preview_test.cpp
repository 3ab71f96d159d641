// Link-preview tags of the home and buy pages, against golden blocks.
#include "shop_server/link_preview.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "shop/share_links.h"

namespace qs::shop_server {
namespace {

// A version 0 identifier: Qm and 44 more base58 characters, 46 in all. Cases below cut it with
// substr(0, 45) to swap the last character and with substr(2) to swap the first two.
const std::string kCid = "QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG";
const std::string kPage =
    "<html><head>\n    <title>Shop</title>\n    <!--og--><meta property=\"og:type\" content=\"website\" />"
    "<!--/og-->\n</head><body></body></html>";

// Builds the expected page with the same bytes around title and block as kPage; change both
// together. Neither argument is escaped here, so callers pass the text as it must stand in the
// HTML.
std::string page_with(const std::string& title, const std::string& block) {
  return "<html><head>\n    <title>" + title + "</title>\n    <!--og-->" + block + "<!--/og-->\n</head><body></body></html>";
}

// Blocks are compared byte for byte, down to the newline and four spaces at the end, which put the
// closing marker on a line of its own. The image decides the card: summary without one,
// summary_large_image with one.
TEST(LinkPreview, GoldenBlocks) {
  EXPECT_EQ(link_preview_tags("Latte", "Hot", std::nullopt, std::nullopt),
            "<meta property=\"og:type\" content=\"website\" />\n"
            "    <meta property=\"og:title\" content=\"Latte\" />\n"
            "    <meta property=\"og:description\" content=\"Hot\" />\n"
            "    <meta name=\"description\" content=\"Hot\" />\n"
            "    <meta name=\"twitter:card\" content=\"summary\" />\n"
            "    ");
  EXPECT_EQ(link_preview_tags("Latte", "Hot", std::string("https://s.example/buy?id=1&x=2"),
                              std::string("https://s.example/ipfs/" + kCid)),
            "<meta property=\"og:type\" content=\"website\" />\n"
            "    <meta property=\"og:title\" content=\"Latte\" />\n"
            "    <meta property=\"og:description\" content=\"Hot\" />\n"
            "    <meta name=\"description\" content=\"Hot\" />\n"
            "    <meta property=\"og:url\" content=\"https://s.example/buy?id=1&amp;x=2\" />\n"
            "    <meta property=\"og:image\" content=\"https://s.example/ipfs/" + kCid + "\" />\n"
            "    <meta name=\"twitter:card\" content=\"summary_large_image\" />\n"
            "    ");
  // An image without a page address: no og:url, the large card.
  const std::string image_only = link_preview_tags(" ", "d", std::nullopt, std::string("https://s/i"));
  EXPECT_EQ(image_only.find("og:url"), std::string::npos);
  EXPECT_NE(image_only.find("<meta property=\"og:title\" content=\"\" />"), std::string::npos);
  EXPECT_NE(image_only.find("summary_large_image"), std::string::npos);
}

TEST(LinkPreview, ValuesAreClippedThenEscaped) {
  const std::string sixty(60, 'a');
  struct Case {
    std::string in;
    // Counted after the ends are trimmed and without the ellipsis, so a clipped text is limit + 1
    // characters long.
    std::size_t limit;
    std::string clipped;
  };
  // At exactly the limit nothing is added; one character more brings the cut and the ellipsis. The
  // four Korean letters take 12 bytes but count as 4. In the last case the cut falls behind a
  // space, and that space stays.
  const std::vector<Case> clips = {
      {sixty, 60, sixty},
      {sixty + "b", 60, sixty + "\u2026"},
      {"  " + sixty + "b\n", 60, sixty + "\u2026"},
      // Characters, not bytes.
      {std::string("가나다라"), 3, "가나다\u2026"},
      {"가나다", 3, "가나다"},
      {"ab   cd", 3, "ab \u2026"},
  };
  for (const auto& c : clips) EXPECT_EQ(og_clip(c.in, c.limit), c.clipped) << c.in;

  // Newline, tab and carriage return each become a space, and the one at the end stays: trimming
  // belongs to og_clip.
  EXPECT_EQ(og_text_escape("Tom & Jerry\nsay <b>\"hi\"</b> it's\tok\r"),
            "Tom &amp; Jerry say &lt;b&gt;&quot;hi&quot;&lt;/b&gt; it&#39;s ok ");
  // Control characters vanish: 0x7f, 0x01 and U+0085, written as two bytes. U+00A0 has the same
  // first byte and must stay. The literals are split because a following b, c, d or e would be
  // read as another hex digit.
  EXPECT_EQ(og_text_escape(std::string("a\x7f" "b\x01" "c\xc2\x85" "d\xc2\xa0" "e")), "abcd\xc2\xa0" "e");
  EXPECT_EQ(og_text_escape("카페 ☕"), "카페 ☕");
  // Clipping comes first: an escape is never cut in half.
  const std::string block = link_preview_tags(std::string(59, 'x') + "&y", "d", std::nullopt, std::nullopt);
  // 59 x, & and y make 61 characters, so the clip keeps the 60 up to & and the escape then gives
  // &amp;. Escaped first, the text would be 65 characters and the cut would leave a bare &.
  EXPECT_NE(block.find("content=\"" + std::string(59, 'x') + "&amp;\u2026\""), std::string::npos);
}

TEST(LinkPreview, ContentIdentifiers) {
  EXPECT_TRUE(is_cid_v0(kCid));
  // No trimming here: a space on either side refuses the text. Then come 45 and 47 characters, a
  // wrong prefix, four characters that base58 leaves out (0, O, I, l), a dash and a web address.
  const std::vector<std::string> refused = {
      "", " " + kCid, kCid + " ", kCid.substr(0, 45), kCid + "a", "Qn" + kCid.substr(2),
      kCid.substr(0, 45) + "0", kCid.substr(0, 45) + "O", kCid.substr(0, 45) + "I", kCid.substr(0, 45) + "l",
      kCid.substr(0, 45) + "-", "https://example.org/a.png"};
  for (const auto& r : refused) EXPECT_FALSE(is_cid_v0(r)) << r;
}

TEST(LinkPreview, SpliceReplacesOnlyWhereThePairsStandInOrder) {
  // The title goes in raw and is trimmed, clipped and escaped by og_splice; the block goes in as
  // it is. The markers stay in the page.
  EXPECT_EQ(og_splice(kPage, " Cafe ", "B"), page_with("Cafe", "B"));
  // Without markers the default block stays; the title is still replaced.
  EXPECT_EQ(og_splice("<title>Shop</title><meta x>", "Cafe", "B"), "<title>Cafe</title><meta x>");
  // Markers the wrong way round: no new block.
  EXPECT_EQ(og_splice("<!--/og-->old<!--og--><title>T</title>", "Cafe", "B"), "<!--/og-->old<!--og--><title>Cafe</title>");
  // A blank title leaves the title alone; a long one is clipped and escaped.
  EXPECT_EQ(og_splice(kPage, "  ", "B"), page_with("Shop", "B"));
  // 62 characters go in, so the clip at 60 drops the < before it could be escaped.
  EXPECT_EQ(og_splice("<title></title>", std::string(61, 'q') + "<", ""), "<title>" + std::string(60, 'q') + "\u2026</title>");
  EXPECT_EQ(og_splice("<title>A</title>", "\"<", ""), "<title>&quot;&lt;</title>");
  EXPECT_EQ(og_splice("</title><title>", "Cafe", ""), "</title><title>");
}

TEST(LinkPreview, BuyPage) {
  const auto offer = [](const std::string& json) { return json_parse(json).value(); };
  // Without an offer or an asset: the page unchanged.
  EXPECT_EQ(buy_page_preview(kPage, nullptr, "https://s", "/buy"), kPage);
  for (const char* j : {R"({"asset":"  "})", R"({"asset":7})", R"({"qty":2})"}) {
    const Json o = offer(j);
    EXPECT_EQ(buy_page_preview(kPage, &o, "https://s", "/buy"), kPage) << j;
  }

  const Json full = offer(R"({"asset":" CAFE/LATTE ","qty":2,"shop":" 우리 카페 ","image":")" + kCid + R"("})");
  // The asset and shop names are trimmed. The request path loses its < and >, so x=<1> ends as
  // x=1, and its & is escaped; the image identifier becomes an address under /ipfs/ on the same
  // base.
  EXPECT_EQ(buy_page_preview(kPage, &full, "https://s.example", "/buy?id=7&x=<1>"),
            page_with("2 × CAFE/LATTE",
                      "<meta property=\"og:type\" content=\"website\" />\n"
                      "    <meta property=\"og:title\" content=\"2 × CAFE/LATTE\" />\n"
                      "    <meta property=\"og:description\" content=\"우리 카페 · 레이븐코인으로 바로 삽니다.\" />\n"
                      "    <meta name=\"description\" content=\"우리 카페 · 레이븐코인으로 바로 삽니다.\" />\n"
                      "    <meta property=\"og:url\" content=\"https://s.example/buy?id=7&amp;x=1\" />\n"
                      "    <meta property=\"og:image\" content=\"https://s.example/ipfs/" + kCid + "\" />\n"
                      "    <meta name=\"twitter:card\" content=\"summary_large_image\" />\n"
                      "    "));
  // Without a public base: neither address, the small card.
  EXPECT_EQ(buy_page_preview(kPage, &full, std::nullopt, "/buy"),
            page_with("2 × CAFE/LATTE",
                      "<meta property=\"og:type\" content=\"website\" />\n"
                      "    <meta property=\"og:title\" content=\"2 × CAFE/LATTE\" />\n"
                      "    <meta property=\"og:description\" content=\"우리 카페 · 레이븐코인으로 바로 삽니다.\" />\n"
                      "    <meta name=\"description\" content=\"우리 카페 · 레이븐코인으로 바로 삽니다.\" />\n"
                      "    <meta name=\"twitter:card\" content=\"summary\" />\n"
                      "    "));

  // The title: a quantity of 2 or more in front, else the bare name.
  struct Qty {
    // Raw JSON text, pasted into the offer as it stands, so a case can also hold a fraction or a
    // quoted number.
    std::string qty;
    std::string title;
  };
  // The quantity shows when it is a JSON integer from 2 up to 9223372036854775807. One above that
  // no longer fits 64 signed bits, and 2.0 is a floating number even though it is whole; both give
  // the bare name.
  const std::vector<Qty> quantities = {
      {"1", "X"}, {"0", "X"}, {"-3", "X"}, {"2.5", "X"}, {"2.0", "X"}, {"\"3\"", "X"},
      {"9223372036854775808", "X"}, {"2", "2 × X"}, {"9223372036854775807", "9223372036854775807 × X"}};
  for (const auto& q : quantities) {
    const Json o = offer(R"({"asset":"X","qty":)" + q.qty + "}");
    const std::string page = buy_page_preview("<title>t</title>", &o, std::nullopt, "/buy");
    EXPECT_EQ(page, "<title>" + q.title + "</title>") << q.qty;
  }
  // Images that are not a bare identifier give none; a blank shop the
  // plain description.
  const std::vector<std::string> images = {"https://cdn.example/a.png", " " + kCid, kCid + " ", "Xm" + kCid.substr(2)};
  // The image, unlike asset and shop, is not trimmed, so a space on either side is enough to lose
  // it. A public base is given here, which leaves the image text as the reason for the small card.
  for (const auto& image : images) {
    const Json o = Json{{"asset", "X"}, {"image", image}, {"shop", " "}};
    const std::string page = buy_page_preview("<!--og--><!--/og-->", &o, "https://s", "/buy");
    EXPECT_EQ(page.find("og:image"), std::string::npos) << image;
    EXPECT_NE(page.find("content=\"summary\""), std::string::npos) << image;
    EXPECT_NE(page.find("content=\"레이븐코인으로 바로 삽니다.\""), std::string::npos);
  }
}

TEST(LinkPreview, HomePage) {
  const auto profile = [](const std::string& json) { return json_parse(json).value(); };
  EXPECT_EQ(home_page_preview(kPage, profile(R"({"name":"  "})"), "https://s", "/"), kPage);
  EXPECT_EQ(home_page_preview(kPage, profile(R"({"name":3})"), "https://s", "/"), kPage);
  EXPECT_EQ(home_page_preview(kPage, profile("[]"), "https://s", "/"), kPage);

  EXPECT_EQ(home_page_preview(kPage, profile(R"({"name":"Cafe \"Moon\" <1>","description":"a\nb\u007f"})"),
                              "http://192.168.0.5:8790", "/?t=1"),
            page_with("Cafe &quot;Moon&quot; &lt;1&gt;",
                      "<meta property=\"og:type\" content=\"website\" />\n"
                      "    <meta property=\"og:title\" content=\"Cafe &quot;Moon&quot; &lt;1&gt;\" />\n"
                      "    <meta property=\"og:description\" content=\"a b\" />\n"
                      "    <meta name=\"description\" content=\"a b\" />\n"
                      "    <meta property=\"og:url\" content=\"http://192.168.0.5:8790/?t=1\" />\n"
                      "    <meta name=\"twitter:card\" content=\"summary\" />\n"
                      "    "));

  // The icon: a bare identifier, or an identifier and a plain file name.
  const std::string forty(40, 'f');
  struct Icon {
    std::string icon;
    std::optional<std::string> path;
  };
  // Spaces around the icon are trimmed, unlike around an offer's image. The file name may have 40
  // characters but not 41; two dots in a row, a space, an empty name or a further slash refuse the
  // whole icon, not just the name.
  const std::vector<Icon> icons = {
      {kCid, "/ipfs/" + kCid},
      {"  " + kCid + "/logo_2-x.png ", "/ipfs/" + kCid + "/logo_2-x.png"},
      {kCid + "/" + forty, "/ipfs/" + kCid + "/" + forty},
      {kCid + "/" + forty + "f", std::nullopt},
      {kCid + "/a..png", std::nullopt},
      {kCid + "/a b.png", std::nullopt},
      {kCid + "/", std::nullopt},
      {kCid + "/dir/a.png", std::nullopt},
      {"https://cdn.example/" + kCid, std::nullopt},
  };
  for (const auto& i : icons) {
    const Json p = Json{{"name", "N"}, {"icon", i.icon}};
    const std::string page = home_page_preview("<!--og--><!--/og-->", p, "https://s", "/");
    // A refused icon is looked up by the bare og:image, so a tag with whatever address would be
    // found and fail the case.
    const std::string tag = i.path ? "<meta property=\"og:image\" content=\"https://s" + *i.path + "\" />" : "og:image";
    EXPECT_EQ(page.find(tag) != std::string::npos, i.path.has_value()) << i.icon;
    EXPECT_NE(page.find("주문·예약 · 레이븐코인 결제"), std::string::npos);
  }

  // The page path is cleaned: at most 200 kept characters, else "/".
  const std::string long_path = "/" + std::string(250, 'p');
  // The path sent is /, <, > and 250 p. The two brackets are dropped before counting, so the 200
  // kept are the slash and 199 p.
  const std::string page = home_page_preview("<!--og--><!--/og-->", profile(R"({"name":"N"})"), "https://s",
                                             "/<>" + long_path.substr(1));
  EXPECT_NE(page.find("content=\"https://s/" + std::string(199, 'p') + "\""), std::string::npos);
  EXPECT_NE(home_page_preview("<!--og--><!--/og-->", profile(R"({"name":"N"})"), "https://s", "한글")
                .find("content=\"https://s/\""),
            std::string::npos);
}

TEST(LinkPreview, PublicBase) {
  using O = std::optional<std::string>;
  struct Case {
    // The inputs, then the result: a valid saved base decides, else the host; proto sets the
    // scheme for a host, and nullopt as base means no address can be told.
    O saved, host, proto, base;
  };
  const std::vector<Case> cases = {
      {"https://shop.example.com//", "x", O{}, "https://shop.example.com"},
      {" http://shop.example.com:8080 ", O{}, O{}, "http://shop.example.com:8080"},
      // A saved base with a path, or another scheme, is refused: the host decides.
      {"https://shop.example.com/menu", "shop.lan", O{}, "https://shop.lan"},
      {"ftp://shop.example.com", O{}, O{}, O{}},
      {"https://", "localhost:8790", O{}, "http://localhost:8790"},
      {O{}, "192.168.0.5:8790", O{}, "http://192.168.0.5:8790"},
      {O{}, "10.1.2.3", O{}, "http://10.1.2.3"},
      {O{}, "127.0.0.1:8790", O{}, "http://127.0.0.1:8790"},
      {O{}, "172.16.0.5:8790", O{}, "https://172.16.0.5:8790"},
      {O{}, "a-b.trycloudflare.com", O{}, "https://a-b.trycloudflare.com"},
      {O{}, "192.168.0.5", " HTTPS ", "https://192.168.0.5"},
      {O{}, "a.example", "http", "http://a.example"},
      {O{}, "a.example", "ws", "https://a.example"},
      {O{}, " a.example ", O{}, "https://a.example"},
      {O{}, "a.example/x", O{}, O{}},
      {O{}, "[::1]:8790", O{}, O{}},
      {O{}, "", O{}, O{}},
      {O{}, std::string(254, 'h'), O{}, O{}},
      {O{}, std::string(253, 'h'), O{}, "https://" + std::string(253, 'h')},
      {O{}, O{}, "https", O{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(public_base_rule(c.saved, c.host, c.proto), c.base)
        << c.saved.value_or("-") << " | " << c.host.value_or("-") << " | " << c.proto.value_or("-");
}

// A page request: the tunnel's address while it runs, else its own Host,
// taken only when every byte is visible.
TEST(LinkPreview, PublicBaseOfARequest) {
  HttpHeaders headers;
  headers.add("host", "shop.lan");
  EXPECT_EQ(public_base_url(headers), std::optional<std::string>("https://shop.lan"));
  headers.add("x-forwarded-proto", "http");
  EXPECT_EQ(public_base_url(headers), std::optional<std::string>("http://shop.lan"));
  HttpHeaders odd;
  odd.add("host", "shop\x01.lan");
  EXPECT_EQ(public_base_url(odd), std::nullopt);
  // The forwarded scheme under the same rule: a byte outside 32-126 (but a tab) and it is absent.
  struct ProtoCase {
    std::string proto;
    std::string base;
  } protos[] = {
      {"https\xc2\xa0", "http://192.168.0.5"},
      {"\xc2\xa0https", "http://192.168.0.5"},
      {"https\x7f", "http://192.168.0.5"},
      {"\thttps ", "https://192.168.0.5"},
      {"HTTPS", "https://192.168.0.5"},
  };
  // The host is a local address whose guess is http, so https in the result proves the header was
  // taken and http that it was passed over.
  for (const ProtoCase& c : protos) {
    HttpHeaders lan;
    lan.add("host", "192.168.0.5");
    lan.add("x-forwarded-proto", c.proto);
    EXPECT_EQ(public_base_url(lan), std::optional<std::string>(c.base)) << c.proto;
  }
  // The reader outlives this test, so the reset below must be reached: an ASSERT returning in
  // between would leave the tunnel address to later tests. While set, it replaces scheme and host
  // together: headers asks for http and odd has an unusable host, yet both get the same address.
  shop::set_tunnel_address_reader([] { return std::optional<std::string>("https://a-b.trycloudflare.com"); });
  EXPECT_EQ(public_base_url(headers), std::optional<std::string>("https://a-b.trycloudflare.com"));
  EXPECT_EQ(public_base_url(odd), std::optional<std::string>("https://a-b.trycloudflare.com"));
  shop::set_tunnel_address_reader(nullptr);
}

}  // namespace
}  // namespace qs::shop_server
