/*
 * Sends JSON payloads through a headless shell to the shop commands and checks the value or error
 * text that comes back. The fixture registers the commands in a fresh registry, gives the shell a
 * handler built on it, and points the app's home folder at a temporary one, so a save in one test
 * is not seen by another. The tunnel reader and the fee address are set outside the fixture, so
 * the tests that set them also put them back.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "devfee/devfee_address.h"
#include "platform/headless_shell.h"
#include "shop/share_links.h"
#include "shop/shop_commands.h"
#include "support/app_test_env.h"
#include "support/json_text.h"
#include "support/answer_json.h"
#include "support/temp_dir.h"

namespace qs::shop {
namespace {

using test::parse;

// Members are destroyed in reverse order, so the shell and registry are gone before the
// environment variable is restored and the temporary folder goes.
class ShopCommands : public ::testing::Test {
 protected:
  // The registry is filled while it can still be changed and is then kept through a pointer to
  // const. Its problems are copied after registration, so the first test can report them.
  ShopCommands() {
    auto registry = std::make_shared<Registry>();
    shop_subsystem().register_commands(*registry);
    problems_ = registry->problems();
    shell_.set_command_handler(make_invoke_handler(registry));
    registry_ = registry;
  }
  // Waits for the answer before returning, so commands run one after another and a later one sees
  // what an earlier one saved.
  InvokeAnswer run(std::string_view command, const Json& payload) {
    return shell_.invoke("main", command, payload).wait();
  }

  test::TempDir home_{"qs-shop-cmd"};
  // Reads home_ in its initializer, so it has to be declared after it.
  test::ScopedEnv env_{"QUORN_DOROD_HOME", home_.path().string()};
  HeadlessShell shell_;
  std::shared_ptr<const Registry> registry_;
  std::vector<std::string> problems_;
};

TEST_F(ShopCommands, RegistersCleanlyAndLeavesTheWaitingNamesUnknown) {
  // Calling front() on an empty vector would be undefined, but the streamed part is evaluated only
  // when the check fails, and then there is a first problem to show.
  EXPECT_TRUE(problems_.empty()) << problems_.front();
  // These names must stay unregistered; registering one of them makes this loop fail, and the name
  // then has to leave the list.
  for (const char* waiting : {"build_shop_profile", "hours_save", "is_open", "send_ack"}) {
    EXPECT_FALSE(registry_->has(waiting)) << waiting;
  }
  EXPECT_EQ(registry_->run_mode("list_shops"), RunMode::task);
  EXPECT_EQ(registry_->run_mode("open_share"), RunMode::at_once);
}

TEST_F(ShopCommands, OpenShareAllowsOnlyKnownPrefixes) {
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8790/", true},
      {"http://127.0.0.1:8790/shop?x=1", true},
      {"http://127.0.0.1:8080/ipfs/QmX", true},
      {"https://x.com/intent/tweet?text=a", true},
      {"https://twitter.com/intent/tweet", true},
      {"https://www.threads.net/intent/post?text=a", true},
      {"https://threads.net/intent/post", true},
      {"https://www.facebook.com/sharer/sharer.php?u=a", true},
      {"https://t.me/share/url?url=a", true},
      {"https://telegram.me/share/url", true},
      {"https://line.me/R/msg/text/?a", true},
      {"https://social-plugins.line.me/lineit/share", true},
      {"https://wa.me/?text=a", true},
      {"https://sharer.kakao.com/talk", true},
      {"https://www.openstreetmap.org/?mlat=37.5&mlon=127", true},
      {"", false},
      {"http://127.0.0.1:8790", false},
      {"http://localhost:8790/", false},
      {"http://127.0.0.1:8080/ipns/x", false},
      {"http://x.com/intent/tweet", false},
      {"HTTPS://X.COM/intent/tweet", false},
      {"https://x.com/home", false},
      {"https://x.com.evil.example/intent/", false},
      {"https://www.openstreetmap.org/#map", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    auto a = run("open_share", Json{{"url", c.url}});
    if (c.opens) {
      EXPECT_FALSE(a.is_error()) << c.url << ": " << a.error;
      // A successful open has nothing to tell, so its answer is null.
      EXPECT_TRUE(a.value.is_null()) << c.url;
    } else {
      EXPECT_EQ(a.error, kCannotOpenText) << c.url;
    }
  }
  // The shell's own record must hold the accepted addresses and no others, unchanged and in order.
  // A refusal that still reached the opener would show up here.
  std::vector<std::string> expected;
  for (const auto& c : cases)
    if (c.opens) expected.emplace_back(c.url);
  EXPECT_EQ(shell_.opened_urls(), expected);
}

TEST_F(ShopCommands, OpenShareReportsTheOpenersFailure) {
  // With PATH naming a folder that does not exist, the system opener cannot be found by name. The
  // override comes before the real opener is switched on, so the test does not start a browser.
  test::ScopedEnv path("PATH", (home_.path() / "nowhere").string());
  shell_.set_system_opener(true);
  auto a = run("open_share", Json{{"url", "https://wa.me/?text=a"}});
  ASSERT_TRUE(a.is_error());
  EXPECT_TRUE(a.error.starts_with(kBrowserFailedPrefix)) << a.error;
  // The text must go on after the prefix, so the cause of the failure is told as well.
  EXPECT_GT(a.error.size(), kBrowserFailedPrefix.size());
}

TEST_F(ShopCommands, EveryShareLinkOpens) {
  // Ties two separate lists together: a share target whose address open_share does not accept
  // fails here. The shared address has its own query, so the links are tried with escaped text in
  // them.
  const Json targets = run("share_targets", Json{{"text", "우리 가게"}, {"url", "http://a.example/?x=1&y=2"}}).value;
  for (const Json& link : targets["links"]) {
    auto a = run("open_share", Json{{"url", link["url"]}});
    EXPECT_FALSE(a.is_error()) << link["url"] << ": " << a.error;
  }
}

TEST(ShareLinks, KoreanTextAndQueryBreakingAddress) {
  const Json list = qs::test::answer_json(share_link_list("가게", "https://a.example/s?x=1&y=2"));
  // Each Korean syllable is three UTF-8 bytes, each written as a percent code. In the address the
  // & becomes %26; left bare, it would end the url parameter and y=2 would be read as another one.
  // Targets that take a single text get both parts joined by %0A, a line break.
  const std::string t = "%EA%B0%80%EA%B2%8C";
  const std::string u = "https%3A%2F%2Fa.example%2Fs%3Fx%3D1%26y%3D2";
  const std::string b = t + "%0A" + u;
  EXPECT_EQ(json_write(list["links"]),
            R"([{"id":"x","name":"X","url":"https://x.com/intent/tweet?text=)" + t + "&url=" + u + R"("},)" +
                R"({"id":"threads","name":"스레드","url":"https://www.threads.net/intent/post?text=)" + b + R"("},)" +
                R"({"id":"facebook","name":"페이스북","url":"https://www.facebook.com/sharer/sharer.php?u=)" + u + R"("},)" +
                R"({"id":"telegram","name":"텔레그램","url":"https://t.me/share/url?url=)" + u + "&text=" + t + R"("},)" +
                R"({"id":"line","name":"라인","url":"https://line.me/R/msg/text/?)" + b + R"("},)" +
                R"({"id":"whatsapp","name":"왓츠앱","url":"https://wa.me/?text=)" + b + R"("}])");
  const std::string qr = "게시물에 링크를 넣을 수 없습니다. 저장한 QR 사진을 올리세요.";
  EXPECT_EQ(json_write(list["manual"]),
            R"([{"name":"인스타그램","why":")" + qr + R"("},{"name":"틱톡","why":")" + qr +
                R"("},{"name":"카카오톡","why":"카카오 개발자 앱키가 있어야 붙일 수 있습니다. 지금은 링크를 복사해 붙여넣으세요."}])");
  // Empty text and address still give a link, with both parameters empty.
  EXPECT_EQ(share_link_list("", "").links[0].url, "https://x.com/intent/tweet?text=&url=");
}

TEST_F(ShopCommands, PublicBaseFollowsTheTunnel) {
  // With no tunnel the base is the local address over plain http, and a note says it opens only on
  // the same wifi. The tunnel answer further down has no note.
  EXPECT_EQ(json_write(run("public_base", Json{{"localIp", "192.168.0.7"}, {"port", 8790}}).value),
            R"({"base":"http://192.168.0.7:8790","public":false,)"
            R"("note":"이 주소는 같은 wifi 안에서만 열립니다. X에 올려도 밖에서는 안 보입니다."})");
  // An empty address and port 0 are passed straight into the base. A port of 70000 is beyond the
  // 65535 a port can be, and is answered as an error.
  EXPECT_EQ(run("public_base", Json{{"localIp", ""}, {"port", 0}}).value["base"], "http://:0");
  EXPECT_TRUE(run("public_base", Json{{"localIp", "a"}, {"port", 70000}}).is_error());

  std::optional<std::string> tunnel = "https://shop.trycloudflare.com";
  // The reader holds a reference to the local variable and is asked again for each command, so
  // clearing the variable changes the next answer. It has to be removed before the test returns,
  // or it would refer to a variable that no longer exists.
  set_tunnel_address_reader([&] { return tunnel; });
  EXPECT_EQ(json_write(run("public_base", Json{{"localIp", "192.168.0.7"}, {"port", 8790}}).value),
            R"({"base":"https://shop.trycloudflare.com","public":true})");
  tunnel.reset();
  EXPECT_EQ(run("public_base", Json{{"localIp", "10.0.0.2"}, {"port", 1}}).value["public"], false);
  set_tunnel_address_reader(nullptr);
}

TEST_F(ShopCommands, FeeReadIgnoresTheProfile) {
  // Sets a fixed address so the expected JSON can be written out. The override lasts beyond this
  // test unless it is cleared at the end.
  devfee::set_devfee_address_for_tests("RDevFeeAddressForTheTests1234567");
  const std::string expected =
      R"({"on":true,"rate":0.01,"address":"RDevFeeAddressForTheTests1234567","percent":1.0,"default_percent":1.0})";
  EXPECT_EQ(json_write(run("fee_read", Json::object()).value), expected);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the next command runs. A rate of 0.5 in it must leave the answer at 0.01, told as 1.0 percent.
  std::ofstream(home_.path() / "shop.json") << R"({"fee_rate":0.5,"fee_address":"RX"})";
  EXPECT_EQ(json_write(run("fee_read", Json::object()).value), expected);
  devfee::set_devfee_address_for_tests(std::nullopt);
}

TEST_F(ShopCommands, PayOrderDecodesInOrderAndRefusesBeforeTheNode) {
  // No node is set up: these must answer before any call.
  EXPECT_TRUE(run("pay_order", parse(R"({"total":1,"feeRate":0.01,"feeAddress":"R2"})"))
                  .error.starts_with("invalid args `shopAddress` for command `pay_order`"));
  // Both total and feeAddress have the wrong type here; the earlier one in the decoding order is
  // reported.
  EXPECT_TRUE(run("pay_order", parse(R"({"shopAddress":"R1","total":"1","feeAddress":5})"))
                  .error.starts_with("invalid args `total`"));
  // All arguments decode, so the rule about the amount answers next.
  EXPECT_EQ(run("pay_order", parse(R"({"shopAddress":"R1","total":0,"feeRate":0.01,"feeAddress":"R2"})")).error,
            "결제 금액이 0보다 커야 합니다.");
  // The fee address is trimmed before it is compared, so " R1 " equals R1. A null passphrase
  // counts as not given, while the number 7 below is a decoding error.
  EXPECT_EQ(run("pay_order", parse(R"({"shopAddress":"R1","total":1,"feeRate":0.01,"feeAddress":" R1 ",)"
                                   R"("passphrase":null})"))
                .error,
            "가게 주소와 개발비 주소가 같습니다.");
  EXPECT_TRUE(run("pay_order", parse(R"({"shopAddress":"R1","total":1,"feeRate":0.01,"feeAddress":"R2","passphrase":7})"))
                  .error.starts_with("invalid args `passphrase`"));
}

TEST_F(ShopCommands, EntriesDecodeAndAnswer) {
  struct Case {
    const char* command;
    const char* payload;
    const char* answer;  // compact JSON, or the start of the failure text after "!"
  };
  // The rows share one home folder and depend on their order: a shop_load row answers with what
  // the shop_save before it stored. A shop of null is a value that can be saved, but leaving the
  // member out is an error. For a total of 1 at rate 0.01 the fee is 0.01 and the shop gets 0.99.
  // A row with nullptr checks only that the command succeeds.
  const Case cases[] = {
      {"shop_load", "{}", "{}"},
      {"shop_save", R"({"shop":null})", "null"},
      {"shop_load", "{}", "null"},
      {"shop_save", "{}", "!invalid args `shop` for command `shop_save`"},
      {"shop_save", R"({"shop":{"name":"가게","currency":"usd"}})", "null"},
      {"shop_load", "{}", R"({"name":"가게","currency":"usd"})"},
      {"theme_read", "{}", R"({"accent":"#3b3f8f","tint":"#fdf1e7"})"},
      {"theme_save", R"({"accent":"#000000","tint":"#ffffff"})", R"({"accent":"#000000","tint":"#ffffff"})"},
      {"theme_save", R"({"accent":"#ffffff","tint":"#ffffff"})", "!강조색이 너무 밝습니다."},
      {"build_menu", R"({"items":[{"name":"A"}],"currency":"KRW"})",
       R"({"quorn_menu":{"version":1,"currency":"KRW","items":[{"name":"A"}]}})"},
      {"build_menu", R"({"items":[]})", "!invalid args `currency`"},
      {"unsellable", R"({"menu":[{"name":"A"},{"name":"B","price":1}]})", R"(["A"])"},
      {"stock_left", R"({"menu":[{"name":"A","stock":2}],"nowUnix":5})", R"({"A":2})"},
      {"stock_left", R"({"menu":[],"nowUnix":"5"})", "!invalid args `nowUnix`"},
      {"shop_open_now", R"({"nowUnix":0,"tzOffsetMin":540})", R"({"open":true,"why":"no_hours","say":""})"},
      {"counter_confirmations", R"({"krw":30000,"online":true})", nullptr},
      {"counter_confirmations", R"({"krw":1})", "!invalid args `online`"},
      {"split_payment", R"({"total":1,"feeRate":0.01,"feeAddress":"  R1  "})",
       R"({"total":1.0,"shop_gets":0.99,"fee":0.01,"fee_rate":0.01,"fee_address":"R1","collected":true,"skip_reason":""})"},
      {"split_payment", R"({"total":3e10,"feeRate":0.01,"feeAddress":"R1"})", "!invalid args `total`"},
      {"shop_asset_name", R"({"input":" my cafe "})", R"("QS.S.MY_CAFE")"},
      {"trade_get", R"({"id":"mart"})", nullptr},
      {"trade_list", "{}", nullptr},
      {"share_targets", R"({"text":"a"})", "!invalid args `url`"},
  };
  for (const auto& c : cases) {
    auto a = run(c.command, parse(c.payload));
    // The null test has to come first, because reading the marker through a null answer would be
    // undefined. Adding 1 then skips the marker.
    if (c.answer && c.answer[0] == '!') {
      ASSERT_TRUE(a.is_error()) << c.command << " " << c.payload;
      EXPECT_TRUE(a.error.starts_with(c.answer + 1)) << a.error;
    } else {
      ASSERT_FALSE(a.is_error()) << c.command << " " << c.payload << ": " << a.error;
      if (c.answer) { EXPECT_EQ(json_write(a.value), c.answer) << c.command << " " << c.payload; }
    }
  }
}

}  // namespace
}  // namespace qs::shop
