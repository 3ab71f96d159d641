// The 만들기 screen's record upkeep in the browser against the real core and
// the simulated node: what the page says is what the core answers, a
// record's details are saved only within its sheets, and a record is
// forgotten only once the owner agreed.
#include <fstream>

#include "browser_flows.h"
#include "ipfs/dropped_paths.h"

namespace qs::test {
namespace {

using BrowserCreateUpkeep = BrowserFlows;

TEST_F(BrowserCreateUpkeep, TheRecordIsLookedAfterFromTheScreen) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_FALSE(funded_own_address("1000").empty());
  // A finished certificate of one sheet, its file's fingerprint recorded.
  const fs::path file = dir_ / "cert.png";
  std::ofstream(file, std::ios::binary) << "a certificate's picture";
  ipfs::remember_dropped_paths({file.string()});
  const InvokeAnswer print = ask("create_dropped_fingerprint", Json{{"path", file.string()}});
  ASSERT_FALSE(print.is_error()) << print.error;
  const std::string fingerprint = print.value["fingerprint"].get<std::string>();
  const InvokeAnswer begun = ask("create_history_begin", Json{{"entry",
                                                               {{"kind", "certificate"},
                                                                {"title", "도예 교실"},
                                                                {"brand", "HANBIT"},
                                                                {"count", 1},
                                                                {"fingerprint", fingerprint},
                                                                {"details", nullptr}}}});
  ASSERT_FALSE(begun.is_error()) << begun.error;
  const std::string id = begun.value.get<std::string>();
  std::string brand_txid;
  for (const Json& step :
       {Json{{"step", "brand"}, {"names", Json::array()}}, Json{{"step", "uniques"}, {"names", {"HANBIT#A1"}}}}) {
    Json args = step;
    args.update(Json{{"brand", "HANBIT"}, {"quantity", 0}, {"historyId", id}});
    // The brand is registered bare; the works carry the file.
    if (step["step"] == "uniques") args["ipfsHash"] = fingerprint;
    const InvokeAnswer issued = ask("create_issue", args);
    ASSERT_FALSE(issued.is_error()) << issued.error;
    if (brand_txid.empty()) brand_txid = issued.value["txid"].get<std::string>();
    ASSERT_TRUE(node_rpc("sim_generate", Json::array({1})).ok());
  }
  const InvokeAnswer status = ask("create_status", Json::object());
  ASSERT_FALSE(status.is_error()) << status.error;
  const InvokeAnswer prints = ask("create_fingerprints", Json::object());

  const Json seen = run_flow("create_upkeep.mjs", {brand_txid});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  ASSERT_EQ(seen["status"].size(), 4u);
  EXPECT_EQ(seen["status"][0], "HANBIT");
  EXPECT_EQ(seen["status"][1], "없음");
  EXPECT_EQ(seen["status"][3], "열림");
  EXPECT_EQ(status.value["brands"], Json::array({"HANBIT"}));
  EXPECT_EQ(seen["taken"], Json::array({"HANBIT: 이미 있는 이름이에요", "HANBIT#A1: 이미 있는 이름이에요",
                                        "HANBIT#ZZ: 아직 없는 이름이에요"}));
  EXPECT_TRUE(page_shows(seen["badTx"], ask("create_tx_state", Json{{"txid", "xyz"}}).error));
  EXPECT_EQ(seen["tx"], "블록에 기록됐어요 (확인 2번).");
  EXPECT_EQ(seen["prints"], prints.value);
  EXPECT_NE(std::find(prints.value.begin(), prints.value.end(), Json(fingerprint)), prints.value.end());
  EXPECT_EQ(seen["restartRefused"], ask("create_history_restart", Json::object()).error);

  // One sheet: two recipients refused, one saved.
  EXPECT_EQ(seen["tooMany"], "받는 사람이 장수보다 많아요.");
  EXPECT_EQ(seen["saved"], "고친 내용을 저장했어요. 다음 인쇄부터 이 내용으로 나와요.");
  EXPECT_EQ(seen["reopened"], Json::array({"도예 수료증", "김하나"}));

  // Asked before the restart and at each forget: refused once, then agreed.
  ASSERT_EQ(seen["questions"].size(), 3u) << json_write(seen["questions"]);
  EXPECT_EQ(seen["questions"][1],
            "「도예 교실」 기록을 지웁니다. 체인에 만든 것은 그대로 남고 이 컴퓨터의 기록만 사라집니다. 지울까요?");
  EXPECT_EQ(seen["forgotten"], "「도예 교실」 기록을 지웠어요.");
  EXPECT_EQ(seen["left"], 0);
  EXPECT_TRUE(ask("create_history_get", Json{{"id", id}}).is_error() ||
              ask("create_history_get", Json{{"id", id}}).value.is_null());
  EXPECT_EQ(ask("create_fingerprints", Json::object()).value, prints.value) << "the fingerprints outlive the record";
}

}  // namespace
}  // namespace qs::test
