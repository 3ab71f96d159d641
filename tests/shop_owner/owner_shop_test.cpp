// The owner's shop routes: the published profile, publishing from the phone
// (the file first, nothing changed when it cannot be saved), the wallet's
// assets, and the move-code notice.
#include "shop_owner/owner_shop.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "owner_fixture.h"
#include "support/file_text.h"

namespace qs::shop_owner::test {
namespace {

// The expected body is compared byte for byte, so any change to the route's wording must be made
// here too.
constexpr std::string_view kMoveNotice =
    "와이파이 숫자 이사는 백업 암호를 안전하게 전달할 수 없어 중단했습니다. 옛 컴퓨터에서 암호화 백업 파일(예: "
    "이사.zip.qnlock)을 만들고 USB로 새 컴퓨터에 옮긴 뒤 복구하세요. 백업 암호는 파일과 따로 전달하세요. 자산을 "
    "새로 만들지 마세요.";

// Meant for literals written in the tests: value() throws on malformed text, which fails the test
// at once.
Json shopadm_json(std::string_view text) { return json_parse(text).value(); }

TEST_F(OwnerRoutesTest, PublishThenShowGivesTheProfileBack) {
  state_.ai_provider->set("old");
  // Putting zeta before alpha shows that members are not sorted, and the nested true and null must
  // survive as well.
  const std::string profile =
      R"({"name":"카페 봄","menu":[{"name":"라떼","price":4500}],"zeta":1,"alpha":[true,null]})";
  // The profile text is spliced into the request unparsed, so the reply below can be compared with
  // exactly what was sent.
  OwnerReply r =
      call("POST", "/api/admin/publish", kOwnerToken, R"({"shop":)" + profile + R"(,"ai_provider":"claude"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":true})");
  OwnerReply shown = call("GET", "/api/admin/shop", kOwnerToken);
  EXPECT_EQ(shown.status, 200);
  EXPECT_EQ(shown.body, R"({"shop":)" + profile + R"(,"ai":"claude"})") << "member for member, in its order";

  // Read from disk, because the reply alone could come from memory.
  const std::optional<std::string> saved = file_bytes(app_home_dir() / "shop.json");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(json_parse(*saved).value()["name"], "카페 봄");

  // Without ai_provider the provider stays; an empty one is stored too.
  call("POST", "/api/admin/publish", kOwnerToken, R"({"shop":{"name":"B"},"ai_provider":null})");
  // A null provider is treated as a missing one, while the empty string further down is a real
  // value and replaces "claude".
  EXPECT_EQ(state_.ai_provider->get(), "claude");
  call("POST", "/api/admin/publish", kOwnerToken, R"({"shop":{"name":"C"}})");
  EXPECT_EQ(state_.ai_provider->get(), "claude");
  call("POST", "/api/admin/publish", kOwnerToken, R"({"shop":{"name":"D"},"ai_provider":""})");
  EXPECT_EQ(state_.ai_provider->get(), "");
  // Publishing replaces the whole profile; nothing from the earlier ones, such as the menu, is
  // merged in.
  EXPECT_EQ(state_.shop_profile->get(), shopadm_json(R"({"name":"D"})"));
}

TEST_F(OwnerRoutesTest, PublishWhoseSaveFailsChangesNothing) {
  const Json before = shopadm_json(R"({"name":"그대로"})");
  state_.shop_profile->set(before);
  state_.ai_provider->set("keep");
  // A folder where the file belongs: the save cannot replace it.
  std::filesystem::create_directories(app_home_dir() / "shop.json" / "inside");
  OwnerReply r = call("POST", "/api/admin/publish", kOwnerToken, R"({"shop":{"name":"새 이름"},"ai_provider":"x"})");
  // The blocking folder doesn't reach other tests, since the fixture's SetUp removes shop.json
  // with everything inside it.
  EXPECT_EQ(r.status, 500);
  const Json body = r.json();
  ASSERT_TRUE(body.is_object()) << r.body;
  EXPECT_TRUE(r.body.starts_with(R"({"ok":false,"why":"저장하지 못했습니다: )")) << r.body;
  // Exactly ok and why; the reason's wording after the prefix is left unchecked.
  EXPECT_EQ(body.size(), 2u) << r.body;
  EXPECT_EQ(state_.shop_profile->get(), before);
  EXPECT_EQ(state_.ai_provider->get(), "keep");
}

// The same faulty bodies that earn the owner 422 or 400 must give everyone else 401, so a caller
// without the role learns nothing about the body.
TEST_F(OwnerRoutesTest, PublishChecksTheCallerBeforeTheBody) {
  state_.ai_provider->set("keep");
  struct Case {
    const char* what;
    std::string token;
    std::string body;
    int status;
  } cases[] = {
      {"no shop, owner", kOwnerToken, R"({"ai_provider":"x"})", 422},
      {"malformed, owner", kOwnerToken, R"({"shop":)", 400},
      {"no shop, staff", kStaffToken, R"({"ai_provider":"x"})", 401},
      {"provider not text, no token", "", R"({"shop":{},"ai_provider":5})", 401},
      {"malformed, no token", "", R"({"shop":)", 401},
      {"good body, staff", kStaffToken, R"({"shop":{"name":"x"},"ai_provider":"x"})", 401},
  };
  for (const auto& c : cases) {
    OwnerReply r = call("POST", "/api/admin/publish", c.token, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
  }
  EXPECT_EQ(state_.ai_provider->get(), "keep");
  // The profile is still the empty object the state started with.
  EXPECT_EQ(state_.shop_profile->get(), Json::object());
  // SetUp deleted this file, so finding it here would mean a refused publish had written it.
  EXPECT_FALSE(std::filesystem::exists(app_home_dir() / "shop.json"));
}

// Five holdings go in and four come out: the owner token "ABC!" is not listed but decides which
// assets are mine. ABC/SUB has the root ABC, whose owner token is held, so it is mine; XYZ#TAG has
// the root XYZ with no "XYZ!", so it is not.
TEST_F(OwnerRoutesTest, AssetsOfTheWalletWithoutOwnerTokens) {
  env_->node.fault("result", "listmyassets", 0, 1, R"("result":{"XYZ#TAG":1,"ABC/SUB":2,"ABC!":1,"$ABC":5,"ABC":100})");
  env_->node.fault("result", "getassetdata", 0, -1, R"("result":{"units":0,"reissuable":1,"ipfs_hash":"QmX"})");
  OwnerReply r = call("GET", "/api/admin/assets", kOwnerToken);
  // Cleared before the ASSERT, which leaves the function on failure and would skip anything after
  // it.
  env_->node.clear_faults();
  ASSERT_EQ(r.status, 200) << r.body;
  const Json assets = r.json()["assets"];
  std::vector<std::string> names;
  for (const auto& a : assets) names.push_back(a["name"].get<std::string>());
  // Sorted by byte value, which puts "$" ahead of the letters whatever order the node used.
  EXPECT_EQ(names, (std::vector<std::string>{"$ABC", "ABC", "ABC/SUB", "XYZ#TAG"}));
  // The amount is written as a decimal even when whole, and the node's reissuable 1 becomes true.
  EXPECT_EQ(json_write(assets[1]),
            R"({"name":"ABC","amount":100.0,"ipfs_hash":"QmX","mine":true,"root":"ABC","units":0,"reissuable":true})");
  // The leading "$" is dropped to find the root.
  EXPECT_EQ(assets[0]["root"], "ABC");
  EXPECT_EQ(assets[2]["root"], "ABC");
  EXPECT_EQ(assets[2]["mine"], true);
  EXPECT_EQ(assets[3]["root"], "XYZ");
  EXPECT_EQ(assets[3]["mine"], false);
}

TEST_F(OwnerRoutesTest, AssetsWhenTheNodeFails) {
  // An array is valid JSON but has no asset names as keys, so the route reports a bad gateway and
  // not an empty wallet.
  env_->node.fault("result", "listmyassets", 0, 1, R"("result":[1,2])");
  OwnerReply r = call("GET", "/api/admin/assets", kOwnerToken);
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body, R"({"error":"listmyassets did not return an object"})");
}

TEST_F(OwnerRoutesTest, MoveCodeAlwaysRefusesWithTheNotice) {
  // Sent without a token: the notice is open to everyone, and neither a plausible code nor a
  // percent-encoded one changes it.
  for (const char* target : {"/move/x", "/move/123456", "/move/%EC%9D%B4"}) {
    OwnerReply r = call("GET", target, "");
    EXPECT_EQ(r.status, 403) << target;
    EXPECT_EQ(r.type, "text/plain; charset=utf-8") << target;
    EXPECT_EQ(r.body, kMoveNotice) << target;
    // Counts UTF-8 bytes, not letters; a Korean syllable takes three.
    EXPECT_EQ(r.body.size(), 322u);
  }
  EXPECT_EQ(call("GET", "/move/", "").status, 404) << "no segment, no route";
}

}  // namespace
}  // namespace qs::shop_owner::test
