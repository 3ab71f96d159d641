// The pairing screen in the browser against the real core, the phone
// double playing the owner's phone: it scans the QR the page shows, and
// the accept the owner's click sent opens on it with the permissions
// chosen in the form.
#include "browser_flows.h"

#include "nostr/relay_store.h"
#include "pairing/action_runner.h"
#include "pairing/desk_access.h"
#include "pairing/role_catalogue.h"
#include "support/phone_double.h"

namespace qs::test {
namespace {

using BrowserPairing = BrowserFlows;

TEST_F(BrowserPairing, TheOwnerPairsAPhoneAndUnpairsIt) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const fs::path handoff = dir_ / "qr.png";
  auto flow = std::async(std::launch::async, [&] { return run_flow("pairing.mjs", {handoff.string()}); });

  // The phone scans the page's QR and says hello; the desk hears it.
  // The flow moves the whole file into place.
  ASSERT_TRUE(eventually([&] { return fs::exists(handoff); }, 120s));
  const std::string phone_file = (dir_ / "phone.json").string();
  const Json hello = phone_double({"hello", "-s", phone_file, scan_qr_picture(handoff), "민지 폰", "view", "money"});
  ASSERT_TRUE(hello.is_object());
  pairing::handle_incoming_channel_event(hello["event"], pairing::program_desk_ops());

  const Json seen = flow.get();
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["danger"], std::get<pairing::RoleEntry>(pairing::find_role_limits("owner")).where);
  // With no way in named, the QR says what to do next; with one, nothing.
  ASSERT_TRUE(seen["ways"].is_array() && seen["ways"].size() == 5u) << json_write(seen);
  const bool no_way = seen["ways"][3] == "안 됨" && seen["ways"][4] == "안 됨";
  EXPECT_EQ(seen["noWayIn"].size(), no_way ? 1u : 0u) << json_write(seen);
  if (no_way) EXPECT_NE(seen["noWayIn"][0].get<std::string>().find("「서버 켜기」"), std::string::npos);
  ASSERT_EQ(seen["pending"].size(), 4u);
  EXPECT_EQ(seen["pending"][0], "민지 폰");
  EXPECT_EQ(seen["pending"][1], hello["sas"]);
  EXPECT_EQ(seen["pending"][2], hello["fingerprint"]);
  EXPECT_EQ(seen["pending"][3], "보기 · 돈 보내기");  // in the hello's order
  EXPECT_NE(seen["device"].get<std::string>().find("민지 폰"), std::string::npos);
  EXPECT_EQ(seen["left"], 0);

  // What the owner's clicks sent: the accept with the form's permissions,
  // then the unpairing.
  std::vector<std::string> told;
  Json perms;
  for (const Json& e : relay_events_for(hello["room"])) {
    const Json m = phone_double({"open", "-s", phone_file, json_write(e)})["message"];
    told.push_back(m["t"]);
    if (m["t"] == "accept") perms = m["perms"];
  }
  EXPECT_EQ(told, (std::vector<std::string>{"accept", "unpair"}));
  EXPECT_EQ(json_write(perms), R"({"view":true,"request":true,"money":"phone","daily_limit_rvn":10})");
}

}  // namespace
}  // namespace qs::test
