// The locked products' keys on the settings screen in the browser against
// the real core: a key stored once after its question and never shown, a
// backup file made and others brought back, a payment summed up and a
// locked file read back from IPFS; each refusal shown by its kind.
#include "browser_flows.h"
#include "ipfs/daemon_client.h"
#include "keystore/lock_keys.h"
#include "keystore/lock_reads.h"
#include "keystore/locked_file.h"
#include "support/fixture_node_call.h"

namespace qs::test {
namespace {

using BrowserLockKeys = BrowserFlows;

const std::string kKey(64, 'a');
const std::string kOther = std::string(63, 'b') + "c";

TEST_F(BrowserLockKeys, AKeyIsStoredOnceKeptHiddenAndBroughtBackFromItsFile) {
  // A payment's earlier transactions are read from the node's index, as
  // a shop's node keeps it.
  std::ofstream(node() / "dorod.conf", std::ios::app) << "txindex=1\n";
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_NO_FATAL_FAILURE(start_ipfs());
  // A payment the wallet made from a confirmed receipt: its input is known.
  const std::string paid_from = funded_own_address("5");
  ASSERT_FALSE(paid_from.empty());
  const std::string shop = base58check_encode(kMainP2pkhVersion, Bytes(20, 0));
  const auto sent = qs::test::fixture_node_call("sendtoaddress", Json::array({shop, 2}));
  ASSERT_TRUE(sent.ok() && sent->is_string()) << sent.message();
  const std::string txid = sent->get<std::string>();
  ASSERT_TRUE(node_rpc("sim_generate", Json::array({1})).ok());
  auto added = ipfs::ipfs_add_pinned("locked.bin", "locked bytes");
  ASSERT_TRUE(added) << added.message();

  // Two backup files made beforehand: LAMP's key then gone from this
  // computer, SOAP's key then replaced by another.
  const fs::path made = dir_ / "made";
  const fs::path folder = dir_ / "usb";
  fs::create_directories(made);
  fs::create_directories(folder);
  const fs::path keys = keystore::lock_key_dir();
  const auto backup_of = [&](const std::string& asset) {
    EXPECT_FALSE(ask("lock_secret_put", Json{{"name", "s." + asset}, {"hex", kKey}}).is_error());
    const InvokeAnswer out = ask("lock_key_export", Json{{"asset", asset}, {"dest", made.string()}});
    EXPECT_FALSE(out.is_error()) << out.error;
    fs::remove(keys / ("s." + asset + ".key"));
    return out.value.value("path", "");
  };
  const std::string lamp = backup_of("LAMP");
  const std::string soap = backup_of("SOAP");
  ASSERT_FALSE(ask("lock_secret_put", Json{{"name", "s.SOAP"}, {"hex", kOther}}).is_error());
  const InvokeAnswer paper = ask("cloud_key_show", Json::object());
  ASSERT_FALSE(paper.is_error()) << paper.error;

  const Json seen = run_flow("lock_keys.mjs", {folder.string(), lamp, soap, paper.value["key"].get<std::string>(), txid,
                                               added->cid, kKey, kOther});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);

  EXPECT_EQ(seen["absent"], "이 컴퓨터에 CANDLE의 열쇠가 없습니다. 열쇠 백업 파일이 있으면 아래에서 되살려 주세요.");
  // Asked at each store: refused once (so the next store is the first),
  // then for the key stored and for the other key refused.
  ASSERT_EQ(seen["questions"].size(), 3u) << json_write(seen["questions"]);
  EXPECT_EQ(seen["questions"][0],
            "CANDLE의 열쇠로 이 컴퓨터에 저장합니다. 한 번 저장한 열쇠는 바꾸거나 지울 수 없습니다. 저장할까요?");
  EXPECT_EQ(seen["present"], "이 컴퓨터에 CANDLE의 열쇠가 있습니다.");
  // The first key stays; the second never replaced it.
  EXPECT_EQ(read_text(keys / "s.CANDLE.key"), kKey + "\n");
  EXPECT_EQ(read_text(keys / "s.LAMP.key"), kKey + "\n");
  EXPECT_EQ(read_text(keys / "s.SOAP.key"), kOther + "\n");

  // What each press showed: the core's words, or the page's for a kind.
  const std::string taken = "이 상품에는 이미 다른 열쇠가 있어요. 덮어쓰지 않았어요.";
  struct Case {
    const char* step;
    Json want;
  } cases[] = {
      {"stored", Json{{"ok", "열쇠를 저장했습니다."}}},
      {"conflict", Json{{"error", taken}, {"kind", "Conflict"}}},
      {"wrongPaper", Json{{"error", std::string(keystore::kWrongLockKeyText)}, {"kind", "Failed"}}},
      {"restored", Json{{"ok", "LAMP의 열쇠를 이 컴퓨터에 되살렸습니다."}}},
      {"restoredOver", Json{{"error", taken}, {"kind", "Conflict"}}},
      {"badTxid", Json{{"error", std::string(keystore::kLockTxidText)}, {"kind", "Failed"}}},
      {"badCid", Json{{"error", std::string(keystore::kLockCidShapeText)}, {"kind", "Failed"}}},
      {"peeked", Json{{"ok", "IPFS에서 이 파일의 앞부분 12바이트를 읽었습니다."}}},
  };
  for (const Case& c : cases) EXPECT_EQ(seen[c.step], c.want) << c.step;

  // One backup file in the folder the owner chose, named as its page said.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string written = (fs::canonical(folder) / files[0].filename()).string();
  EXPECT_EQ(seen["exported"]["ok"], "열쇠 백업 파일을 저장하고 다시 열어 확인했습니다: " + written);

  ASSERT_EQ(seen["tx"].size(), 4u) << json_write(seen);
  EXPECT_EQ(seen["tx"][0], txid);
  EXPECT_EQ(seen["tx"][1], "1번");
  EXPECT_EQ(seen["tx"][3], paid_from);
  // Each output by the address it pays; its script folded away.
  bool paid = false;
  for (const Json& line : seen["outputs"]) paid = paid || line == "2 RVN → " + shop;
  EXPECT_TRUE(paid) << json_write(seen["outputs"]);
  EXPECT_EQ(seen["scriptsShown"], false);
  const std::string to_shop = "76a914" + std::string(40, '0') + "88ac";
  bool script = false;
  for (const Json& line : seen["scripts"]) script = script || line == "스크립트 " + to_shop;
  EXPECT_TRUE(script) << json_write(seen["scripts"]);
}

}  // namespace
}  // namespace qs::test
