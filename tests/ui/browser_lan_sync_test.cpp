// The device connection screen in the browser against the real core: what
// the page said must be what the core answers, and the "lan" folder what
// the page left.
#include <fstream>

#include "browser_flows.h"
#include "support/temp_dir.h"

namespace qs::test {
namespace {

constexpr const char* kLanWords = "legal winner thank year wave sausage worth useful legal winner thank yellow";

class BrowserLanSync : public BrowserFlows {
 protected:
  void SetUp() override {
    BrowserFlows::SetUp();
    if (IsSkipped()) return;
    // A wallet made from recovery words, so the store key can be derived.
    std::ofstream(node() / "dorod.conf", std::ios::app) << "mnemonic=" << kLanWords << "\n";
    fs::create_directories(home() / "lan");
    std::ofstream(home() / "lan" / "settings.json") << R"({"lanSync": true})";
  }
  // A list of seq 1 signed with the store key of the words, as the
  // second device derives it.
  static Json store_list(const std::string& store_id) {
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const Json record{{"v", 1},          {"storeId", store_id}, {"seq", 1}, {"revoked", Json::array()},
                      {"issuedAt", now}, {"prunedBefore", 0}};
    return python_device({{"op", "storesign"},
                          {"words", kLanWords},
                          {"passphrase", ""},
                          {"tag", "QUILLSTONE-DEVICE-REVOKE-V1"},
                          {"record", record}});
  }
  static Json python_device(const Json& request) {
    TempDir dir("lan-device");
    std::ofstream(dir / "requests.json") << json_write(Json::array({request}));
    RunOptions o;
    o.limit = 60s;
    auto r = run_collect("/usr/bin/python3",
                         {(sim_support_dir() / "lan-device").string(), "batch", (dir / "requests.json").string()}, o);
    if (!r.ok() || !r->status || !r->status->success()) return nullptr;
    auto parsed = json_parse(r->out);
    return parsed && parsed->is_array() && !parsed->empty() ? (*parsed)[0] : Json(nullptr);
  }
};

TEST_F(BrowserLanSync, StoreNumberListAndFirstOfferThroughTheScreen) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const InvokeAnswer key = ask("store_key_info", Json::object());
  ASSERT_FALSE(key.is_error()) << key.error;
  const std::string store_id = key.value["fingerprint"];
  const Json list = store_list(store_id);
  ASSERT_TRUE(list.contains("sig")) << json_write(list);

  const Json seen = run_flow("lan_sync.mjs", {json_write(list)});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["storeSaid"], "가게 번호를 저장했어요. 가게 열쇠 지문 " + store_id);
  EXPECT_EQ(seen["listSaid"], "새 목록을 넣었어요 (번호 1).");
  EXPECT_EQ(seen["qr"], true);
  EXPECT_EQ(seen["offerSaid"], "처음 연결이라 기기끼리 나눌 열쇠를 만들었어요. 폰 연결 서버를 한 번 껐다 켜 주세요.");
  EXPECT_EQ(seen["pending"], Json::array({"연결을 기다리는 기기가 없어요."}));

  const InvokeAnswer status = ask("lan_sync_status", Json::object());
  ASSERT_FALSE(status.is_error()) << status.error;
  EXPECT_EQ(status.value["state"], "on");
  ASSERT_GE(seen["facts"].size(), 2u);
  EXPECT_EQ(seen["facts"][0], status.value["say"]);
  EXPECT_EQ(seen["facts"][1], status.value["revocation"]["say"]);
  EXPECT_EQ(status.value["keys"]["keyVersion"], 1);
  std::ifstream stored(home() / "lan" / "store.json");
  const auto store = json_parse(std::string(std::istreambuf_iterator<char>(stored), {}));
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)["storeId"], store_id);
  EXPECT_EQ((*store)["storeKey"], key.value["store_key"]);
  EXPECT_TRUE(fs::exists(home() / "lan" / "keys.json"));
}

}  // namespace
}  // namespace qs::test
