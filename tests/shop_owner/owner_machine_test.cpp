// The computer's status for the owner's phone: who may ask, the network
// object online and offline, and the parts gathered from their subsystems.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "owner_fixture.h"

namespace qs::shop_owner::test {
namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class OwnerMachineRoute : public OwnerRoutesTest {};

// Lists member names in stored order, so comparing the result checks the order as well as the set
// of names.
std::vector<std::string> keys_of(const Json& o) {
  std::vector<std::string> out;
  for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
  return out;
}

TEST_F(OwnerMachineRoute, OnlyTheOwnerOpensTheShop) {
  // No token, a valid token of the wrong role, and a well-formed token that belongs to nobody all
  // get the same refusal.
  for (const std::string& token : {std::string(), kStaffToken, std::string(64, 'f')}) {
    const OwnerReply r = call("POST", "/api/admin/machine/start", token);
    EXPECT_EQ(r.status, 401) << token;
    EXPECT_EQ(r.json()["error"], "권한 없음") << token;
  }
}

TEST_F(OwnerMachineRoute, OwnerSeesTheComputerOnlineAndOffline) {
  OwnerReply staff = call("GET", "/api/admin/machine", kStaffToken);
  EXPECT_EQ(staff.status, 401);
  EXPECT_EQ(staff.json(), (Json{{"error", "권한 없음"}, {"code", "FORBIDDEN_ROLE"}}));

  env_->node.set_peers(8);
  OwnerReply on = call("GET", "/api/admin/machine", kOwnerToken);
  ASSERT_EQ(on.status, 200) << on.body;
  const Json m = on.json();
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"node_name", "services", "network", "disk", "backup"}));
  EXPECT_EQ(m["node_name"], "") << "a new identity has no name yet";
  EXPECT_TRUE(std::filesystem::exists(app_home_dir() / "node.json")) << "the identity is made when missing";
  EXPECT_EQ(m["services"]["node"]["running"], true);
  EXPECT_EQ(m["services"]["ipfs"]["running"], false);
  // Names and order are checked here, not the sizes.
  EXPECT_EQ(keys_of(m["disk"]),
            (std::vector<std::string>{"chain_gb", "ipfs_gb", "total_gb", "pruned", "reclaimable_gb"}));
  EXPECT_TRUE(m["backup"].contains("last"));
  // Compared as text, so a renamed, added or reordered member fails the test, as does a change in
  // wording.
  EXPECT_EQ(json_write(m["network"]),
            R"j({"peers":8,"online":true,"zero_conf_ok":true,"headline":"8곳과 연결됨",)j"
            R"j("still_works":["손님 폰 주문 (가게 와이파이만 있으면 됩니다)","회원권 확인·출입 QR","수업 신청과 대기자",)j"
            R"j("메뉴·사진 보여주기"],"stopped":[],"advice":"","held_hours":336})j");

  struct Case {
    const char* name;
    const char* fault;  // the node's answer to getconnectioncount; empty: none (the call fails)
  } offline[] = {{"no peers", R"("result":0)"}, {"a fraction", R"("result":2.5)"}, {"no answer", ""}};
  // Each way of losing the count must look the same to the owner: a 200 reply with zero peers,
  // never an error for the whole page.
  for (const Case& c : offline) {
    // An empty string starts with the terminating zero, so that row takes the else branch and the
    // node reports an error.
    if (*c.fault)
      env_->node.fault("result", "getconnectioncount", 0, 1, c.fault);
    else
      env_->node.fault("error", "getconnectioncount", 0, 1, R"("code":-1,"message":"boom")");
    OwnerReply off = call("GET", "/api/admin/machine", kOwnerToken);
    ASSERT_EQ(off.status, 200) << c.name << off.body;
    const Json n = off.json()["network"];
    // A count of 2.5 becomes 0 and is not cut down to 2, so a malformed number reads as offline.
    EXPECT_EQ(n["peers"], 0) << c.name;
    EXPECT_EQ(n["online"], false) << c.name;
    EXPECT_EQ(n["zero_conf_ok"], false) << c.name;
    EXPECT_EQ(n["headline"], "인터넷이 끊겼습니다") << c.name;
    EXPECT_EQ(json_write(n["stopped"]),
              R"(["받은 돈 확인 — 새 블록이 오지 않습니다","보내기 — 받아 두었다가 인터넷이 돌아오면 나갑니다"])");
    EXPECT_EQ(n["advice"], "인터넷이 돌아올 때까지 큰 금액은 현금으로 받으세요. 소액도 확인이 안 된 상태입니다.");
    // The same 336 hours, or 14 days, as in the online answer; losing the network doesn't change
    // it.
    EXPECT_EQ(n["held_hours"], 336);
  }
  // A negative whole number passes through untouched, unlike the fraction above, which was
  // replaced by 0.
  env_->node.fault("result", "getconnectioncount", 0, 1, R"("result":-2)");
  EXPECT_EQ(call("GET", "/api/admin/machine", kOwnerToken).json()["network"]["peers"], -2) << "as the node gave it";
}

}  // namespace
}  // namespace qs::shop_owner::test
