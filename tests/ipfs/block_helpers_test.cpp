#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "ipfs/block_helpers.h"
#include "ipfs/daemon_client.h"
#include "support/ipfs_daemon_fixture.h"

namespace qs::ipfs {
namespace {

using test::IpfsDaemon;

// The empty file's block as the daemon stores it, and its CID.
const std::string kEmptyFileBlock("\x0a\x04\x08\x02\x18\x00", 6);
constexpr const char* kEmptyFileCidText = "QmbFMke1KXqnYyBBWxB74N4c5SBnJMVAiMNRcGu6x1AwQH";

TEST(Blocks, DigestOfVersionZeroCids) {
  EXPECT_TRUE(cidv0_sha256_digest(kEmptyFileCidText));
  EXPECT_TRUE(block_matches_cid(kEmptyFileBlock, kEmptyFileCidText));
  EXPECT_FALSE(block_matches_cid(kEmptyFileBlock + "x", kEmptyFileCidText));
  std::string other = kEmptyFileCidText;
  other[10] = other[10] == 'a' ? 'b' : 'a';
  EXPECT_FALSE(block_matches_cid(kEmptyFileBlock, other));
  for (const std::string& bad : std::vector<std::string>{std::string(""), std::string(kEmptyFileCidText).substr(0, 45),
                                 std::string(kEmptyFileCidText) + "1", "Qm" + std::string(44, '0'),
                                 "Qm" + std::string(44, 'l'), "zb2rhe5P4gXftAwvA4eXQ5HJwsER2owDyS9sKaQRRVQPn93bA",
                                 "QmbFMke1KXqnYyBBWxB74N4c5SBnJMVAiMNRcGu6x1Aw-H"})
    EXPECT_FALSE(cidv0_sha256_digest(bad)) << bad;
}

TEST(Blocks, LinksOfDamagedBlocksStopAtTheDamage) {
  auto mh = [](char fill) { return std::string("\x12\x20", 2) + std::string(32, fill); };
  auto link = [](const std::string& inner) { return std::string("\x12", 1) + static_cast<char>(inner.size()) + inner; };
  auto hash_field = [](const std::string& h) { return std::string("\x0a", 1) + static_cast<char>(h.size()) + h; };
  const std::string a = link(hash_field(mh('a')) + std::string("\x12\x01x\x18\x05", 5));
  const std::string b = link(std::string("\x18\x07", 2) + hash_field(mh('b')));
  const std::string short_hash = link(hash_field(std::string("\x12\x20", 2) + std::string(31, 'c')));
  const std::string data = std::string("\x0a\x02\x08\x01", 4);
  const auto cids = [](std::string_view block) { return dag_pb_link_cids(block); };
  EXPECT_EQ(cids(a + b + short_hash + data).size(), 2u);
  EXPECT_EQ(cids(a + std::string("\x0d\x00\x00\x00\x00", 5) + b).size(), 1u);  // a fixed32 field ends it
  EXPECT_EQ(cids(a + std::string("\x12\x7f", 2) + b).size(), 1u);               // a length past the end
  EXPECT_EQ(cids(a + std::string("\x08\xff", 2)).size(), 1u);                   // an unfinished varint
  EXPECT_TRUE(cids("not a block at all").empty());
  EXPECT_TRUE(cids("").empty());
}

TEST_F(IpfsDaemon, LinksOfTheDaemonsFolderBlock) {
  MultipartForm form;
  form.add_file("file", "b.txt", "hello world\n");
  form.add_file("file", "a.bin", "");
  auto reply = ipfs_post_json("pin=true&cid-version=0&wrap-with-directory=true", std::move(form));
  ASSERT_TRUE(reply.ok());
  std::vector<std::string> hashes;
  for (size_t start = 0, end; (end = reply->find('\n', start)) != std::string::npos; start = end + 1)
    hashes.push_back((*json_parse(reply->substr(start, end - start)))["Hash"]);
  ASSERT_EQ(hashes.size(), 3u);
  auto block = ipfs_api_post("block/get?arg=" + hashes[2]);
  ASSERT_TRUE(block.ok());
  EXPECT_TRUE(block_matches_cid(block->body, hashes[2]));
  // Links are kept in name order: a.bin, then b.txt.
  EXPECT_EQ(dag_pb_link_cids(block->body), (std::vector<std::string>{hashes[1], hashes[0]}));
}

TEST(Blocks, SourceAddressesTheCallersFirst) {
  EXPECT_EQ(block_source_urls({"https://shop.example/"}, "QmX"),
            (std::vector<std::string>{"https://shop.example/ipfs/QmX?format=raw", "https://ipfs.io/ipfs/QmX?format=raw",
                                      "https://dweb.link/ipfs/QmX?format=raw"}));
  set_block_gateways_for_tests({"https://maker.example/", "", "https://b.example"});
  EXPECT_EQ(block_source_urls({}, "QmY"), (std::vector<std::string>{"https://maker.example/ipfs/QmY?format=raw",
                                                                     "https://b.example/ipfs/QmY?format=raw"}));
  set_block_gateways_for_tests({});
}

}  // namespace
}  // namespace qs::ipfs
