// The assets screen's check of a file dropped on the window against the
// file an asset names, in the browser against the real core, the simulated
// node and the IPFS stand-in: what the page says is what the core found.
#include <fstream>

#include "browser_flows.h"
#include "ipfs/daemon_client.h"
#include "ipfs/dropped_paths.h"
#include "support/fixture_node_call.h"

namespace qs::test {
namespace {

using BrowserAssetFileCheck = BrowserFlows;

TEST_F(BrowserAssetFileCheck, ADroppedFileIsTheAssetsFileOrNot) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_NO_FATAL_FAILURE(start_ipfs());
  ASSERT_FALSE(funded_own_address("2000").empty());
  // An asset engraved with the stand-in's address of the work, and one
  // with no file.
  auto added = ipfs::ipfs_add_pinned("art.txt", "the work itself");
  ASSERT_TRUE(added) << added.message();
  for (const Json& issue :
       {Json::array({"ARTWORK", 1, "", "", 0, true, true, added->cid}), Json::array({"PLAINWORK", 1})}) {
    const auto issued = fixture_node_call("issue", issue);
    ASSERT_TRUE(issued.ok()) << issued.message();
    ASSERT_TRUE(node_rpc("sim_generate", Json::array({1})).ok());
  }

  const auto put = [&](const std::string& name, const std::string& content) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  };
  const std::string same = put("same.txt", "the work itself");
  const std::string other = put("other.txt", "something else");
  const std::string not_dropped = put("never.txt", "the work itself");
  ipfs::remember_dropped_paths({same, other});

  const Json seen = run_flow("asset_file_check.mjs", {"ARTWORK", "PLAINWORK", same, other, not_dropped});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["same"], "same.txt (15바이트)은(는) ARTWORK에 새겨진 파일과 같습니다 (IPFS 주소가 같음).");
  EXPECT_EQ(seen["other"], "other.txt (14바이트)은(는) ARTWORK에 새겨진 파일과 다릅니다.");
  const InvokeAnswer refused = ask("asset_verify_file", Json{{"name", "ARTWORK"}, {"path", not_dropped}});
  ASSERT_TRUE(refused.is_error());
  EXPECT_EQ(seen["notDropped"], "error: " + refused.error);
  EXPECT_EQ(seen["noFile"], "error: 이 자산에는 파일 주소가 새겨져 있지 않아서 대조할 수 없어요.");
}

}  // namespace
}  // namespace qs::test
