// The device connection screen in the browser against the real core: what
// the page said must be what the core answers, and the "lan" folder what
// the page left.
#include <atomic>
#include <fstream>
#include <thread>

#include "browser_flows.h"
#include "lan_sync/lan_handle.h"
#include "lan_sync/lan_pairing.h"
#include "lan_sync/lan_service.h"
#include "lan_sync/lan_sync_commands.h"
#include "shop_server/server_state.h"
#include "support/temp_dir.h"

namespace qs::test {
namespace {

// A device's key as it says hello: the generator point, compressed.
constexpr const char* kDevicePubKey = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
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

  // Once the QR shows, a device reads it and says hello.
  const fs::path handoff = dir_ / "offer-shown";
  auto flow = std::async(std::launch::async, [&] {
    return run_flow_answering("lan_sync.mjs", {json_write(list), handoff.string()}, {true});
  });
  ASSERT_TRUE(eventually([&] { return fs::exists(handoff); }, 120s));
  {
    // Held only for the hello: the copy's record stays the service's own.
    const auto service = lan_sync::lan_handle_of(shop_server::server_state())->service();
    ASSERT_TRUE(service);
    const auto code = service->with_offers([&](lan_sync::PairOffers& offers) {
      // Proven as a device that read the QR proves it: with the offer's key.
      lan_sync::PairClaim claim{store_id, kDevicePubKey, std::string_view("주방 컴퓨터"), ""};
      const std::string proof =
          offers.current ? lan_sync::pair_proof(offers.current->key, claim).value_or("") : std::string();
      claim.proof = proof;
      return lan_sync::pair_hello(offers, claim, service->now());
    });
    ASSERT_TRUE(std::holds_alternative<std::string>(code));
  }
  const Json seen = flow.get();
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["switchSaid"], "가게 번호를 먼저 만들어 주세요.");
  EXPECT_EQ(seen["storeSaid"], "가게 번호를 저장했어요. 가게 열쇠 지문 " + store_id);
  // The status moves on with the saved number, and says what to press here.
  EXPECT_EQ(seen["afterStore"],
            "기기끼리 나눌 데이터 열쇠가 아직 없어요. 「목록 새로 만들기」를 누르면 목록과 함께 만들어요.");
  EXPECT_EQ(seen["hint"], "기기 확인 목록이 없어 모든 기기를 막고 있어요. 「목록 새로 만들기」를 눌러 주세요.");
  // Each 「name」 there is a button of this screen.
  EXPECT_EQ(seen["afterStoreButtons"], Json::array({1}));
  EXPECT_EQ(seen["hintButtons"], Json::array({1}));
  EXPECT_EQ(seen["listSaid"], "새 목록을 넣었어요 (번호 1).");
  // The first list brings the data key: the copy runs at once.
  EXPECT_EQ(seen["afterList"], "같은 와이파이의 내 기기와 자동으로 복사하고 있어요.");
  EXPECT_EQ(seen["renewSaid"], "새 목록을 넣었어요 (번호 2).");
  EXPECT_EQ(seen["qr"], true);
  EXPECT_EQ(seen["offerSaid"], "폰에서 이 QR 을 읽어 주세요. 10분 동안 쓸 수 있어요.");
  EXPECT_EQ(seen["offerClass"], "muted");
  EXPECT_EQ(seen["pending"], Json::array({"연결을 기다리는 기기가 없어요."}));
  EXPECT_EQ(seen["scanned"], "주방 컴퓨터");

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

  // The program started again: the copy's hold is made anew and the start
  // step reads the folder back.
  shop_server::server_state().lan_sync->with([](shop_server::LanSync& sync) { sync.record.reset(); });
  const InvokeAnswer fresh = ask("lan_sync_status", Json::object());
  ASSERT_FALSE(fresh.is_error()) << fresh.error;
  ASSERT_EQ(fresh.value["state"], "off");
  if (const auto start = lan_sync::lan_sync_subsystem().setup_task) start();
  const Json again = run_flow("lan_sync_again.mjs");
  ASSERT_TRUE(again.is_object()) << json_write(again);
  EXPECT_EQ(again["storeId"], store_id);
  EXPECT_EQ(again["facts"][0], "같은 와이파이의 내 기기와 자동으로 복사하고 있어요.");
  EXPECT_EQ(again["facts"][1], "기기 확인 목록이 최신이에요.");
  EXPECT_EQ(again["hintHidden"], true);
}

}  // namespace
}  // namespace qs::test
