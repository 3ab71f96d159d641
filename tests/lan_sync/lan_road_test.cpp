// The whole road of the store copy over real sockets, through the shop
// server's gates: the owner binds the store, signs a first list (played by
// the second device), makes the first offer and restarts the phone server;
// two devices of the double pair, are approved, collect their keys, push
// and pull; then one is disconnected. Nothing secret reaches the log or the
// data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "base/log.h"
#include "crypto/ec.h"
#include "keystore/store_key.h"
#include "lan_owner.h"
#include "lan_sync/lan_records.h"
#include "shop_server/routes.h"
#include "shop_server/server_start.h"
#include "support/shop_server_loopback.h"

namespace qs::lan_sync {
namespace {

using test_owner::kOwnerPassphrase;
using test_owner::kOwnerWords;

// The mutex guards text between capture_line and the test body, which takes the same lock to read
// it while the server still runs. The last reads go without the lock, after the server has stopped
// and the capture is taken off.
struct CapturedLog {
  std::mutex mu;
  std::string text;
};
// ctx must be the CapturedLog handed to set_log_capture along with this function, because
// static_cast checks nothing.
void capture_line(const std::string& line, void* ctx) {
  auto* log = static_cast<CapturedLog*>(ctx);
  std::lock_guard lock(log->mu);
  log->text += line + "\n";
}

Json draft(int n, const std::string& text) {
  // Sixteen hex digits and the terminator, so draft(5, ...) has the id 0000000000000005. No origin
  // is set here; the pull further down expects to find the pushing device's id there.
  char id[17];
  std::snprintf(id, sizeof id, "%016x", n);
  return Json{{"id", id}, {"seq", n}, {"ts", 1}, {"kind", "draft"}, {"data", Json{{"text", text}}}};
}

// Every file under the folder, read whole.
std::string all_files(const std::filesystem::path& folder) {
  // The contents are joined with nothing between them and in no fixed order, which is enough for a
  // substring search.
  std::string out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    out += s.str();
  }
  return out;
}

using LanRoad = test_owner::LanOwner;

TEST_F(LanRoad, TwoDevicesPairCopyBothWaysAndOneIsDisconnected) {
  CapturedLog log;
  // The capture starts before the wallet is opened, so lines written while the owner's words are
  // in use are searched at the end too.
  set_log_capture(&capture_line, &log);
  open_wallet(600);
  const std::string offer = bind_store_and_offer(now_);
  EXPECT_TRUE(std::filesystem::exists(lan_dir() / "keys.json"));

  // The phone server started again: the routes are there now.
  lan_sync_subsystem().install();
  // The routes and the key state are put in place before the server starts; the port is read only
  // after the start and goes into the devices' requests.
  lan_sync_subsystem().add_routes();
  shop_server::server_start_slots().load_lan_key_state(state_);
  test::LoopbackShopServer server;
  server.start(state_);
  const int port = server.port();
  test::LanDevices devices;

  // Pairing: hello (the same code on both screens), pending, approval, grant.
  auto pair = [&](const std::string& name, uint8_t fill, const std::string& shown, const std::string& role) {
    // The private key comes from fill, so the two devices need different values, here 31 and 32.
    const Json made =
        devices.one({{"op", "dev.new"}, {"device", name}, {"priv", test::lan_hex(test::lan_secret(fill))}});
    const Json hello =
        devices.one({{"op", "dev.hello"}, {"device", name}, {"port", port}, {"offer", offer}, {"name", shown}});
    EXPECT_EQ(hello["status"], 200) << hello;
    EXPECT_EQ(hello["canonical"], true);
    EXPECT_EQ(hello["body"], Json({{"code", hello["code"]}}));
    // Without this flag an empty or unmatched list would skip the expectations inside the loop and
    // the test would still pass.
    bool listed = false;
    for (const auto& p : ok("lan_pair_pending"))
      if (p["devicePubKey"] == made["pub"]) {
        listed = true;
        EXPECT_EQ(p["code"], hello["code"]);
        EXPECT_EQ(p["approved"], false);
        EXPECT_EQ(p["fingerprint"], made["deviceId"].get<std::string>().substr(0, 8));
      }
    EXPECT_TRUE(listed);
    // Asked before the owner has approved, the grant says only that it is pending; the same poll
    // after the approval brings the certificate.
    EXPECT_EQ(devices.one({{"op", "dev.grant"}, {"device", name}, {"port", port}})["body"], Json({{"pending", true}}));
    // The owner's answer is queued before the call that opens the dialog and needs it.
    shell_.answer_dialogs_for_tests({true});
    const Json approved =
        ok("lan_pair_approve", Json{{"devicePubKey", made["pub"]}, {"role", role}, {"knownCerts", Json::array()}});
    // The whole vector is compared, so exactly one dialog may have opened. The second pairing and
    // the disconnection expect one again, so dialogs() has to give only what came since it was
    // last read.
    EXPECT_EQ(dialogs(), std::vector<std::string>{"새 기기 연결 확인|새 기기 「" + shown + "」 연결 허락 (확인 번호 " +
                                                  hello["code"].get<std::string>() +
                                                  ") — 서명 2번을 한 번에 해요\n\n맞으면 「확인」을 눌러 주세요."});
    EXPECT_EQ(approved["say"], "새 기기를 연결했어요. 폰 화면에서 「완료」를 눌러 주세요.");
    // Both pairings expect version 1: adding a device shares the current key and does not rotate
    // it.
    EXPECT_EQ(approved["keyVersion"], 1);
    const Json grant = devices.one({{"op", "dev.grant"}, {"device", name}, {"port", port}});
    EXPECT_EQ(grant["status"], 200) << grant;
    EXPECT_EQ(grant["body"]["cert"], approved["cert"]);
    EXPECT_EQ(grant["certValid"], true);
    EXPECT_EQ(grant["listValid"], true);
    EXPECT_EQ(grant["keyVersion"], 1);
    // The caller needs the deviceId later, as the origin of pulled entries and to name the device
    // to disconnect.
    return made;
  };
  const Json counter = pair("counter", 31, "카운터 2", "staff-pc");
  const Json latest = devices.one({{"op", "dev.latest"}, {"device", "counter"}, {"port", port}});
  EXPECT_EQ(latest["status"], 200) << latest;
  EXPECT_EQ(latest["listValid"], true);
  EXPECT_EQ(latest["keyVersion"], 1);
  const Json entries = Json::array({draft(1, "아메리카노 2"), draft(2, "라떼")});
  const Json pushed = devices.one({{"op", "dev.push"}, {"device", "counter"}, {"port", port}, {"entries", entries}});
  EXPECT_EQ(pushed["status"], 200) << pushed;
  EXPECT_EQ(pushed["proofValid"], true);

  // The journal's disk full: pushes are refused, and the status and the log
  // say why rather than that the copy goes on; with room again the next
  // push lands and the status says it copies.
  const auto journal_hooks = [&](LanLogTestHooks hooks) {
    // The hooks stay in the journal until the next call replaces them, so passing {} is what ends
    // the full disk.
    handle()->service()->with_journal([&](LanLog& journal, const std::string&) { journal.set_hooks_for_tests(hooks); });
  };
  journal_hooks({.fail_write = true});
  const Json full = devices.one(
      {{"op", "dev.push"}, {"device", "counter"}, {"port", port}, {"entries", Json::array({draft(5, "디스크")})}});
  EXPECT_EQ(full["status"], 500) << full;
  EXPECT_EQ(full["body"], Json({{"reason", "store-failed"}}));
  const std::string trouble = "lan-log.jsonl 에 쓰지 못했습니다: No space left on device (os error 28)";
  const Json stuck = ok("lan_sync_status");
  // The state stays "on" while writing fails; only journalError and the sentence for the owner
  // tell of the trouble.
  EXPECT_EQ(stuck["state"], "on");
  EXPECT_EQ(stuck["journalError"], trouble);
  EXPECT_EQ(stuck["say"], "복사 기록을 쓰지 못해 기기와 복사하지 못하고 있어요: " + trouble);
  {
    std::lock_guard lock(log.mu);
    EXPECT_NE(log.text.find(trouble), std::string::npos) << log.text;
  }
  journal_hooks({});
  // The same entry 5 as in the refused push. A 200 shows the failed write left nothing behind that
  // would make this a duplicate.
  const Json landed = devices.one(
      {{"op", "dev.push"}, {"device", "counter"}, {"port", port}, {"entries", Json::array({draft(5, "디스크")})}});
  EXPECT_EQ(landed["status"], 200) << landed;
  const Json copying = ok("lan_sync_status");
  // The member is gone altogether, not left empty.
  EXPECT_FALSE(copying.contains("journalError"));
  EXPECT_EQ(copying["say"], "같은 와이파이의 내 기기와 자동으로 복사하고 있어요.");

  const Json kitchen = pair("kitchen", 32, "주방", "replica");
  const Json pulled = devices.one({{"op", "dev.pull"}, {"device", "kitchen"}, {"port", port}, {"cursor", 0}});
  ASSERT_EQ(pulled["status"], 200) << pulled;
  EXPECT_EQ(pulled["proofValid"], true);
  EXPECT_EQ(pulled["pageIdValid"], true);
  // Drafts 1 and 2 of the first push and draft 5, which counts once although it was sent twice.
  ASSERT_EQ(pulled["entries"].size(), 3u) << pulled;
  EXPECT_EQ(pulled["entries"][1]["data"], Json({{"text", "라떼"}}));
  EXPECT_EQ(pulled["entries"][0]["origin"], counter["deviceId"]);
  EXPECT_EQ(ok("lan_sync_status")["keys"]["sessions"], 2);

  // The counter is disconnected: its certificate is revoked and the key
  // rotated for the kitchen alone.
  shell_.answer_dialogs_for_tests({true});
  // The call brings no certificates and no list of its own, yet the device is found and the list
  // moves on to seq 2.
  const Json gone = ok("lan_device_disconnect", Json{{"deviceId", counter["deviceId"]},
                                                     {"deviceName", "카운터 2"},
                                                     {"knownCerts", Json::array()},
                                                     {"knownList", nullptr}});
  EXPECT_EQ(dialogs(),
            std::vector<std::string>{"기기 끊기 확인|「카운터 2」 연결 끊기 — 남은 기기 1대에 새 열쇠를 나눠요 "
                                     "(서명 2번을 한 번에 해요)\n\n맞으면 「확인」을 눌러 주세요."});
  EXPECT_EQ(gone["rotated"], true);
  EXPECT_EQ(gone["keyVersion"], 2);
  // Of the two sessions only the kitchen's is left to receive the new key.
  EXPECT_EQ(gone["sealed"], 1);
  EXPECT_EQ(gone["list"]["seq"], 2);
  // The counter was issued first, so its certificate has serial 1 and the revoked id is derived
  // from that.
  EXPECT_EQ(gone["list"]["revoked"], Json::array({device_cert_id(store_id_, 1)}));
  const Json refused = devices.one(
      {{"op", "dev.push"}, {"device", "counter"}, {"port", port}, {"entries", Json::array({draft(3, "x")})}});
  EXPECT_EQ(refused["status"], 403);
  EXPECT_EQ(refused["body"], Json({{"reason", "revoked"}}));
  // A revoked device may still ask for the latest state, so that it can learn of its revocation.
  const Json revoked_latest = devices.one({{"op", "dev.latest"}, {"device", "counter"}, {"port", port}});
  EXPECT_EQ(revoked_latest["status"], 200);
  EXPECT_EQ(revoked_latest["keyVersion"], nullptr);  // the list, and no key
  EXPECT_EQ(revoked_latest["body"]["revocationList"], gone["list"]);
  const Json next_key = devices.one({{"op", "dev.latest"}, {"device", "kitchen"}, {"port", port}});
  EXPECT_EQ(next_key["keyVersion"], 2) << next_key;
  // By now the kitchen has taken key version 2. Reading from cursor 0 again gives the same
  // entries, so the rotation changes how pages are sealed and not what the journal holds.
  const Json again = devices.one({{"op", "dev.pull"}, {"device", "kitchen"}, {"port", port}, {"cursor", 0}});
  EXPECT_EQ(again["status"], 200) << again;
  EXPECT_EQ(again["proofValid"], true);
  EXPECT_EQ(again["entries"], pulled["entries"]);
  const Json status = ok("lan_sync_status");
  EXPECT_EQ(status["keys"]["keyVersion"], 2);
  EXPECT_EQ(status["keys"]["gate"], "ok");
  EXPECT_EQ(status["revocation"]["seq"], 2);
  // The server stops before the capture is removed and before the log is read without its lock.
  server.stop();

  // Nothing secret in the log or the data folder; keys.json owner-only.
  set_log_capture(nullptr, nullptr);
  // The store's secret key is derived again from the words and the passphrase, to know the hex
  // text to search for.
  const auto secret = keystore::derive_shop_key(kOwnerWords, kOwnerPassphrase);
  ASSERT_TRUE(secret);
  const std::string secret_hex = test::lan_hex(secret->view());
  const std::string stored = all_files(app_home_dir());
  // The first 30 characters of the words are searched for rather than the whole, so a copy cut
  // short after them is found as well.
  for (const std::string& needle :
       {std::string(kOwnerWords).substr(0, 30), std::string(kOwnerPassphrase), secret_hex}) {
    EXPECT_EQ(stored.find(needle), std::string::npos);
    EXPECT_EQ(log.text.find(needle), std::string::npos);
  }
  // Masking with perms::all drops the set-id and sticky bits; what is left must be exactly 0600
  // for the file and 0700 for its folder.
  EXPECT_EQ(std::filesystem::status(lan_dir() / "keys.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::status(lan_dir()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace qs::lan_sync
