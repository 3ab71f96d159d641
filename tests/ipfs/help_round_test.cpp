/*
 * Runs `helping_round_with` between two simulated daemons: content is added to the outside one, a
 * scripted asset listing names its hashes, and the round has to bring the blocks over to the local
 * one through the gateways. The tests then compare the counts in the answer with what the local
 * daemon holds. The API root and the gateway list are process-wide, so the helpers and the fixture
 * switch them and have to put them back.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "ipfs/block_helpers.h"
#include "ipfs/daemon_client.h"
#include "ipfs/help_round.h"
#include "support/answer_json.h"
#include "support/ipfs_daemon_fixture.h"

namespace qs::ipfs {
namespace {

using test::IpfsDaemon;

// A second stand-in plays a shop whose files lie behind an outside gateway.
class HelpRound : public IpfsDaemon {
 protected:
  // This static method hides the base one, so the base has to be called by hand or the local
  // daemon would not start. The outside service is started once and shared by the suite. A failed
  // start is kept in `outside_ok_`, which `SetUp` turns into a failure of each test.
  static void SetUpTestSuite() {
    IpfsDaemon::SetUpTestSuite();
    outside_ = new qs::test::SimService();
    outside_ok_ = outside_->start("ipfs-sim", {"serve"});
    if (outside_ok_)
      outside_gateway_ = json_parse(qs::test::http_request(outside_->port(), "POST", "/sim/gateway", "{}").body)
                             .value_or(Json::object())
                             .value("port", 0);
  }
  // Takes things down in the reverse order of the setup.
  static void TearDownTestSuite() {
    delete outside_;
    outside_ = nullptr;
    IpfsDaemon::TearDownTestSuite();
  }
  void SetUp() override {
    IpfsDaemon::SetUp();
    ASSERT_TRUE(outside_ok_);
    // The first gateway never has anything; the second is the shop's.
    set_block_gateways_for_tests({"http://127.0.0.1:" + std::to_string(gateway_port_),
                                  "http://127.0.0.1:" + std::to_string(outside_gateway_)});
  }
  // Clears the gateway override, so that these two ports are not used after the test.
  void TearDown() override {
    set_block_gateways_for_tests({});
    IpfsDaemon::TearDown();
  }
  // Adds to the outside stand-in; the CID of the last reply line.
  static std::string outside_add(const std::vector<std::pair<std::string, std::string>>& files, bool wrap) {
    // Posts go to whichever API root is in force, so it is moved to the outside service for this
    // one call. It has to be moved back before returning: otherwise `held_here` would ask the
    // outside service, which has the blocks already.
    node::set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(outside_->port()));
    MultipartForm form;
    for (const auto& [name, bytes] : files) form.add_file("file", name, bytes);
    auto reply = ipfs_post_json(wrap ? "pin=true&cid-version=0&wrap-with-directory=true" : "pin=true&cid-version=0",
                                std::move(form));
    point_at_daemon();
    EXPECT_TRUE(reply.ok());
    std::string last;
    // The reply is one JSON object per line, and each complete line overwrites the previous hash.
    // When the files are wrapped, the last line is the folder. Text after the final newline is not
    // read.
    for (size_t start = 0, end; (end = reply->find('\n', start)) != std::string::npos; start = end + 1)
      last = (*json_parse(reply->substr(start, end - start)))["Hash"];
    return last;
  }
  // The lambda owns a copy of the answers, so the listing can be called again in a second round. A
  // pattern without a scripted answer makes `at` throw.
  static ShopAssetListing listing_of(std::map<std::string, Result<Json>> answers) {
    return [answers](std::string_view pattern) -> Result<Json> { return answers.at(std::string(pattern)); };
  }
  static bool held_here(const std::string& cid) { return ipfs_api_post("block/stat?arg=" + cid)->status == 200; }

  static inline qs::test::SimService* outside_ = nullptr;
  static inline bool outside_ok_ = false;
  static inline int outside_gateway_ = 0;
};

TEST_F(HelpRound, FetchesChecksStoresAndPinsMissingBlocks) {
  // A folder with a file of two chunks: folder, file root and two leaves.
  const std::string folder = outside_add({{"a.jpg", std::string(300'000, 'x') + "y"}, {"b.txt", "shop"}}, true);
  const std::string qs_asset = outside_add({{"c", "only for the first pattern"}}, false);
  ASSERT_FALSE(held_here(folder));
  // The first pattern wins for a repeated name, so "QmIgnored" is not used. Two assets are usable.
  // The other four, with a version 1 CID, a hash that is too short, a number and no hash at all,
  // make up `no_file`.
  auto listing = listing_of(
      {{"QS.S.*", *json_parse(R"({"QS.S.ONE":{"ipfs_hash":")" + qs_asset + R"("}})")},
       {"SHOP.*",
        *json_parse(R"({"SHOP.TWO":{"ipfs_hash":")" + folder +
                    R"("},"QS.S.ONE":{"ipfs_hash":"QmIgnored"},)"
                    R"("SHOP.V1":{"ipfs_hash":"bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi"},)"
                    R"("SHOP.SHORT":{"ipfs_hash":"QmbFMke1KXqnYyBBWxB74N4c5SBnJMVAiMNRcGu6x1AwQ"},)"
                    R"("SHOP.NUM":{"ipfs_hash":5},"SHOP.NONE":{}})")}});
  auto first = qs::test::answer_json(helping_round_with(listing));
  ASSERT_TRUE(first.ok()) << first.message();
  // The six new blocks are the folder, the root of a.jpg, its two leaves, b.txt and the single
  // block of the separate asset.
  EXPECT_EQ(json_write(*first),
            R"({"shop":2,"new_blocks":6,"no_file":4,"note":"이 컴퓨터가 그 가게들의 사진과 정보를 대신 들고 있습니다. 가게가 꺼져 있어도 손님이 볼 수 있습니다."})");
  EXPECT_TRUE(held_here(folder));
  // The folder is looked up among direct pins. A direct pin covers that one block and not its
  // children.
  auto pins = ipfs_api_post("pin/ls?type=direct");
  EXPECT_NE(pins->body.find(folder), std::string::npos);

  // Held blocks are only read for their links: nothing new the second time.
  auto again = qs::test::answer_json(helping_round_with(listing));
  ASSERT_TRUE(again.ok());
  // The asset counts are the same as in the first round; just the number of new blocks and the
  // note change.
  EXPECT_EQ(json_write(*again),
            R"({"shop":2,"new_blocks":0,"no_file":4,"note":"새로 받을 것이 없었습니다. 이미 들고 있거나, 지금 아무 데서도 못 구합니다."})");
}

TEST_F(HelpRound, AtMostFortyBlocksOfOneFile) {
  // One root and 50 distinct leaves.
  std::string big;
  // Two digits plus 262,142 letters fill exactly one 262,144-byte chunk. The letters repeat after
  // 26 chunks, so the number in front is what keeps the leaves distinct; equal chunks would share
  // one CID and lower the block count.
  for (int i = 0; i < 50; ++i) big += std::to_string(10 + i) + std::string(262'142, static_cast<char>('A' + i % 26));
  const std::string root = outside_add({{"big", big}}, false);
  auto r = qs::test::answer_json(helping_round_with(listing_of(
      {{"QS.S.*", Json::object()}, {"SHOP.*", *json_parse(R"({"SHOP.BIG":{"ipfs_hash":")" + root + R"("}})")}})));
  ASSERT_TRUE(r.ok());
  // The file has 51 blocks and the root counts towards the limit, so 11 leaves stay behind.
  EXPECT_EQ((*r)["new_blocks"], 40);
}

TEST_F(HelpRound, ListingFailures) {
  // The two patterns are not equal: a failed first listing is passed over, while a failed second
  // one ends the round with its own message.
  EXPECT_TRUE(
      qs::test::answer_json(helping_round_with(listing_of({{"QS.S.*", fail("node down")}, {"SHOP.*", Json::object()}})))
          .ok());
  auto shop_failed = qs::test::answer_json(
      helping_round_with(listing_of({{"QS.S.*", Json::object()}, {"SHOP.*", fail("노드 응답 없음")}})));
  ASSERT_FALSE(shop_failed.ok());
  EXPECT_EQ(shop_failed.message(), "노드 응답 없음");
  // A successful answer of the wrong shape is not passed over, even for the first pattern.
  auto not_object =
      qs::test::answer_json(helping_round_with(listing_of({{"QS.S.*", Json::array()}, {"SHOP.*", Json::object()}})));
  ASSERT_FALSE(not_object.ok());
  EXPECT_EQ(not_object.message(), "공개 장부가 목록을 주지 않았습니다.");
  auto empty =
      qs::test::answer_json(helping_round_with(listing_of({{"QS.S.*", Json::object()}, {"SHOP.*", Json::object()}})));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ((*empty)["shop"], 0);

  // A full table from the first pattern takes nothing from the second.
  Json many = Json::object();
  // These 200 names fill the table. SHOP.X would be the 201st, and since none of the assets has a
  // hash, `no_file` would show it.
  for (int i = 0; i < 200; ++i) many["QS.S.A" + std::to_string(i)] = Json::object();
  auto full = qs::test::answer_json(
      helping_round_with(listing_of({{"QS.S.*", many}, {"SHOP.*", *json_parse(R"({"SHOP.X":{}})")}})));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ((*full)["no_file"], 200);
}

}  // namespace
}  // namespace qs::ipfs
