// The customer's two pages as the shop server answers them: the embedded
// templates with their title, link preview and web wallet written per
// request from the shop profile and the published offers.
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "orders/claims.h"
#include "page_policy.h"
#include "phone_pages/customer_routes.h"
#include "phone_pages/phone_files.h"
#include "phone_pages/phone_settings.h"
#include "shop_server/server_state.h"
#include "support/raw_http_client.h"
#include "support/shop_server_loopback.h"

namespace qs::phone_pages {
namespace {

// Serves as the shop's sign and as an offer's image; the tests expect it back as an address under
// /ipfs/ on the host that was asked.
constexpr char kCid[] = "QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG";

// Each test fills state_ and the web wallet address, then asks the server over a real loopback
// connection. The server starts with the first get(), so a test that only uses get() never starts
// one itself.
class CustomerPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { register_customer_page_routes(); }
  void SetUp() override { state_ = shop_server::empty_server_state(); }
  // The web wallet address is set through a free function and not kept in state_, so it would
  // outlast the fixture and show up in the next test's pages.
  void TearDown() override {
    server_.stop();
    set_web_wallet_url("");
  }

  // Port 0 means the server is not running yet. Later calls reuse it over a new connection, and
  // changes made to state_ in between still show in the answers. An empty host sends the loopback
  // address with the server's port.
  test::RawAnswer get(const std::string& target, const std::string& host = "") {
    if (!server_.port()) server_.start(state_);
    test::RawHttpClient client(server_.port());
    EXPECT_TRUE(client.send(
        test::raw_request("GET", target, host.empty() ? "127.0.0.1:" + std::to_string(server_.port()) : host, "")));
    auto a = client.read_answer();
    EXPECT_TRUE(a) << target;
    // A missing answer has already failed the test above; the empty one lets the caller's checks
    // run on without reading an empty optional.
    return a ? *a : test::RawAnswer{};
  }

  static std::string_view page(std::string_view name) {
    const PhoneFile* f = find_phone_file(name);
    EXPECT_TRUE(f) << name;
    return f ? f->body : std::string_view();
  }

  // Declared before server_ and so destroyed after it.
  shop_server::ServerState state_;
  test::LoopbackShopServer server_;
};

TEST_F(CustomerPages, ShopWithoutNameGetsTheTemplateAsBuilt) {
  set_web_wallet_url("https://w.example/wallet");
  std::string built(page("customer-page"));
  const std::string mark = "<body data-wallet=\"\">";
  // Must stop the test here: replace() at npos would throw.
  ASSERT_NE(built.find(mark), std::string::npos);
  built.replace(built.find(mark), mark.size(), "<body data-wallet=\"https://w.example/wallet\">");
  // A name of spaces counts as no name, and then the description "x" must not reach the page
  // either.
  for (const Json& profile : {Json::object(), Json{{"name", "   "}, {"description", "x"}}}) {
    state_.shop_profile->set(profile);
    const test::RawAnswer a = get("/?table=3");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("content-type"), "text/html; charset=utf-8");
    EXPECT_FALSE(a.header("cache-control"));
    // Compared whole, so any other change to the template fails; EXPECT_TRUE prints the profile at
    // fault and not two full pages.
    EXPECT_TRUE(a.body == built) << profile.dump();
    EXPECT_EQ(test::page_policy_fault(a), "");
    EXPECT_NE(a.body.find("<title>Quillstone</title>"), std::string::npos);
    EXPECT_NE(a.body.find("og:title\" content=\"주문하기\""), std::string::npos);
  }
}

TEST_F(CustomerPages, ShopPageCarriesTheEscapedNameAddressAndSign) {
  // The name holds both quotes and a tag, as it lands in element text and in attribute values. The
  // empty description leads to the stock line checked below.
  state_.shop_profile->set(Json{{"name", "별빛 \"카페\" <b>"}, {"description", ""}, {"icon", std::string(kCid) + "/sign.webp"}});
  set_web_wallet_url("https://wallet.example/wallet?x=\"><script>");
  const test::RawAnswer a = get("/?table=7", "192.168.0.5:8790");
  EXPECT_EQ(a.status, 200);
  const std::string& b = a.body;
  EXPECT_NE(b.find("<title>별빛 &quot;카페&quot; &lt;b&gt;</title>"), std::string::npos) << b.substr(0, 1500);
  EXPECT_NE(b.find("content=\"별빛 &quot;카페&quot; &lt;b&gt;\""), std::string::npos);
  EXPECT_NE(b.find("주문·예약 · 레이븐코인 결제"), std::string::npos);
  // The address follows the Host header as sent, not the loopback address the server listens on.
  EXPECT_NE(b.find("content=\"http://192.168.0.5:8790/?table=7\""), std::string::npos);
  EXPECT_NE(b.find("content=\"http://192.168.0.5:8790/ipfs/" + std::string(kCid) + "/sign.webp\""), std::string::npos);
  EXPECT_NE(b.find("<body data-wallet=\"https://wallet.example/wallet?x=&quot;&gt;&lt;script&gt;\">"), std::string::npos);
  // The quote after the tag is the one that closes the attribute, so this finds the name written
  // raw into content="...". The next check does the same for the wallet address.
  EXPECT_EQ(b.find("<b>\""), std::string::npos);
  EXPECT_EQ(b.find("<script>\""), std::string::npos);
}

// Calls the page writer directly, without a server: the same empty attribute text inside the
// paragraph must stay as it is.
TEST_F(CustomerPages, WebWalletGoesOnlyIntoTheBodyMark) {
  const std::string text = customer_page_text("<title>Quillstone</title><body data-wallet=\"\"><p>data-wallet=\"\"</p>",
                                              Json::object(), std::nullopt, "/", "https://w.example/wallet");
  EXPECT_EQ(text, "<title>Quillstone</title><body data-wallet=\"https://w.example/wallet\"><p>data-wallet=\"\"</p>");
}

// The page asked again on one connection follows each change of what it
// is made from at once: the profile, the address asked for, the host it
// was asked of and the web wallet; asked the same, it is the same.
TEST_F(CustomerPages, APageAskedAgainFollowsEveryChangeOfItsSources) {
  // Started by hand because get() opens a connection per call, and this test needs all its
  // requests on one.
  server_.start(state_);
  test::RawHttpClient client(server_.port());
  struct Step {
    const char* what;
    Json profile;  // null: left as it is
    std::string target, host, wallet;
    // A page must contain has and must not contain lacks, which from the third step on is text the
    // step before was served with.
    std::string has, lacks;
  };
  // The order matters: a null profile keeps the one set earlier, so "another table" still runs
  // with the second shop's name.
  const Step steps[] = {
      {"first", Json{{"name", "첫 가게"}}, "/?table=1", "192.168.0.5:8790", "", "<title>첫 가게</title>", "둘째"},
      {"the same again", nullptr, "/?table=1", "192.168.0.5:8790", "", "content=\"http://192.168.0.5:8790/?table=1\"",
       "둘째"},
      {"a new profile", Json{{"name", "둘째 가게"}}, "/?table=1", "192.168.0.5:8790", "", "<title>둘째 가게</title>",
       "첫 가게"},
      {"another table", nullptr, "/?table=2", "192.168.0.5:8790", "", "content=\"http://192.168.0.5:8790/?table=2\"",
       "table=1"},
      {"another host", nullptr, "/?table=2", "10.0.0.7:8790", "", "content=\"http://10.0.0.7:8790/?table=2\"",
       "192.168.0.5"},
      {"a web wallet", nullptr, "/?table=2", "10.0.0.7:8790", "https://w.example/wallet",
       "<body data-wallet=\"https://w.example/wallet\">", "data-wallet=\"\""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (!s.profile.is_null()) state_.shop_profile->set(s.profile);
    // Set at each step, so an empty value clears the address.
    set_web_wallet_url(s.wallet);
    ASSERT_TRUE(client.send(test::raw_request("GET", s.target, s.host, "")));
    const auto a = client.read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200);
    EXPECT_NE(a->body.find(s.has), std::string::npos);
    EXPECT_EQ(a->body.find(s.lacks), std::string::npos);
  }
}

TEST_F(CustomerPages, BuyPageTitleAndPreviewFollowThePublishedOffer) {
  // Quantity 3 gives the title "3 × SONG", and the shop's name leads the preview text. The next
  // offer has quantity 1 and no shop, so its title is the asset alone and its preview lacks the
  // shop part.
  orders::publish_offer(state_, "o1",
                        Json{{"asset", "SONG"}, {"qty", 3}, {"shop", "별빛"}, {"image", kCid}, {"rvn", 5}});
  orders::publish_offer(state_, "o2", Json{{"asset", "<img src=x onerror=alert(1)>"}, {"qty", 1}});
  // A blank asset name gives no title, so the page stays the template.
  orders::publish_offer(state_, "o3", Json{{"asset", "  "}, {"qty", 2}});
  struct Case {
    std::string target;
    std::string title;  // empty: the template as built
    std::string more;
  };
  // A row checks one further text, hence o1 three times. An unknown id, no id and a broken percent
  // escape all get the plain template with status 200, not an error.
  const Case cases[] = {
      {"/buy?id=o1", "<title>3 × SONG</title>", "content=\"http://192.168.0.5:8790/ipfs/" + std::string(kCid) + "\""},
      {"/buy?id=o1", "<title>3 × SONG</title>", "content=\"별빛 · 레이븐코인으로 바로 삽니다.\""},
      {"/buy?id=o1", "<title>3 × SONG</title>", "content=\"http://192.168.0.5:8790/buy?id=o1\""},
      {"/buy?id=o2", "<title>&lt;img src=x onerror=alert(1)&gt;</title>", "content=\"레이븐코인으로 바로 삽니다.\""},
      {"/buy?id=o3", "", ""},
      {"/buy?id=gone", "", ""},
      {"/buy", "", ""},
      {"/buy?id=%ZZ", "", ""},
  };
  for (const Case& c : cases) {
    const test::RawAnswer a = get(c.target, "192.168.0.5:8790");
    EXPECT_EQ(a.status, 200) << c.target;
    EXPECT_EQ(a.header("content-type"), "text/html; charset=utf-8") << c.target;
    EXPECT_EQ(test::page_policy_fault(a), "") << c.target;
    if (c.title.empty()) {
      EXPECT_TRUE(a.body == page("buy-page")) << c.target;
      continue;
    }
    EXPECT_NE(a.body.find(c.title), std::string::npos) << c.target;
    EXPECT_NE(a.body.find(c.more), std::string::npos) << c.target << " " << c.more;
    EXPECT_EQ(a.body.find("<img src=x"), std::string::npos) << c.target;
  }
}

}  // namespace
}  // namespace qs::phone_pages
