// The device connection screen in the browser against the real core: what
// the page said must be what the core answers, and the "lan" folder what
// the page left.
#include <atomic>
#include <fstream>
#include <thread>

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
  }
  // The core's boxes are answered on the shell's loop, as the owner's click is.
  Json run_flow_answering(const std::string& script, std::vector<std::string> more,
                          std::vector<std::optional<bool>> answers) {
    shell_.answer_dialogs_for_tests(std::move(answers));
    std::atomic<bool> done{false};
    std::thread loop([&] {
      while (!done) {
        shell_.pump();
        std::this_thread::sleep_for(20ms);
      }
    });
    Json seen = run_flow(script, std::move(more));
    done = true;
    loop.join();
    return seen;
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

  const Json seen = run_flow_answering("lan_sync.mjs", {json_write(list)}, {true});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["switchSaid"], "가게 번호를 먼저 만들어 주세요.");
  EXPECT_EQ(seen["hint"],
            "기기 확인 목록이 없어 모든 기기를 막고 있어요. 「기기 연결」에서 목록을 새로 만들어 주세요.");
  EXPECT_EQ(seen["renewSaid"], "새 목록을 넣었어요 (번호 2).");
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
  std::ifstream settings(home() / "lan" / "settings.json");
  EXPECT_EQ(json_parse(std::string(std::istreambuf_iterator<char>(settings), {})).value_or(Json()),
            Json({{"lanSync", true}}));
  std::vector<std::string> boxes;
  for (const auto& c : shell_.calls())
    if (c.op == "message_dialog") boxes.push_back(c.args["title"]);
  EXPECT_EQ(boxes, std::vector<std::string>{"기기 확인 목록 서명"});
}

}  // namespace
}  // namespace qs::test
