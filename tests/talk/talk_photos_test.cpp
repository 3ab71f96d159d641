// Photo posts: the photo check's table, then the command against the IPFS
// stand-in, the relay double and the simulated node.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "ipfs/daemon_client.h"
#include "ipfs/dropped_paths.h"
#include "support/temp_dir.h"
#include "talk/talk_photos.h"
#include "talk_fixture.h"

namespace qs::talk::test {
namespace {

// Pads with NUL bytes up to size and never shortens: the max keeps a longer head whole. The four
// JPEG bytes, for instance, come back as 16.
std::string padded(std::string head, size_t size = 16) {
  head.resize(std::max(size, head.size()), '\0');
  return head;
}

TEST(TalkPhotoCheck, SizeNameAndContent) {
  const std::string jpeg = padded("\xFF\xD8\xFF\xE0");
  struct Case {
    std::string name;
    std::string bytes;
    std::string want;
  };
  const std::string not_photo = "사진 파일이 아닙니다. 이름은 사진인데 안은 다른 파일이라 보내지 않았습니다.";
  // The name decides whether a file is accepted as a photo, the bytes decide its type: a.png with
  // JPEG bytes gives image/jpeg, scan.tiff with the same bytes is refused. Heads containing NUL
  // are built with an explicit length, since a plain literal would end at the first one, and
  // "\x1C" stands apart from "ftyp" because the f would be read as a hex digit. The x.png row has
  // a whole PNG signature but 11 bytes in total, and is refused.
  const std::vector<Case> cases = {
      {"a.jpg", "", "빈 파일입니다. 사진을 다시 골라 주세요."},
      {"a.jpg", jpeg, "image/jpeg"},
      {"IMG.JPG", jpeg, "image/jpeg"},
      {"a.png", jpeg, "image/jpeg"},
      {"a.png", padded("\x89PNG\r\n\x1A\n"), "image/png"},
      {"a.gif", padded("GIF87a"), "image/gif"},
      {"a.gif", padded("GIF89a"), "image/gif"},
      {"a.gif", padded("GIF88a"), not_photo},
      {"a.webp", padded(std::string("RIFF\0\0\0\0WEBP", 12)), "image/webp"},
      {"a.avif", padded(std::string("\0\0\0\x1C" "ftypavif", 12)), "image/avif"},
      {"a.avif", padded(std::string("\0\0\0\x1C" "ftypavis", 12)), "image/avif"},
      {"a.heif", padded(std::string("\0\0\0\x1C" "ftypmif1", 12)), "image/heic"},
      {"a.heic", padded(std::string("\0\0\0\x1C" "ftypheix", 12)), "image/heic"},
      {"a.heic", padded(std::string("\0\0\0\x1C" "ftyphevm", 12)), "image/heic"},
      {"a.heic", padded(std::string("\0\0\0\x1C" "ftyphevz", 12)), not_photo},
      {"x.png", std::string("\x89PNG\r\n\x1A\n\0\0\0", 11), not_photo},
      {"x.jpg", "just some words here", not_photo},
      {"photo", jpeg, "사진만 보낼 수 있습니다. 보낼 수 있는 것: JPG · PNG · GIF · WEBP · HEIC · AVIF.\n고르신 것: photo"},
      {"a.", jpeg, "사진만 보낼 수 있습니다. 보낼 수 있는 것: JPG · PNG · GIF · WEBP · HEIC · AVIF.\n고르신 것: a."},
      {"scan.tiff", jpeg, "사진만 보낼 수 있습니다. 보낼 수 있는 것: JPG · PNG · GIF · WEBP · HEIC · AVIF.\n고르신 것: scan.tiff"},
  };
  for (const Case& c : cases) {
    auto got = check_talk_photo(c.name, c.bytes);
    EXPECT_EQ(got ? *got : got.message(), c.want) << c.name;
  }
  // The limit itself is allowed and one more byte is not, though that size still prints as 8.0MB.
  // The ten million x's are no photo either, yet the size is what gets reported, so size is judged
  // before content; 10,000,000 / 1,048,576 is 9.54, shown as 9.5MB.
  const std::string limit = padded("\xFF\xD8\xFF", kPhotoMaxBytes);
  EXPECT_EQ(*check_talk_photo("a.jpg", limit), "image/jpeg");
  EXPECT_TRUE(check_talk_photo("a.jpg", limit + "x").message().starts_with("사진이 너무 큽니다(8.0MB). 8MB 까지만"));
  EXPECT_TRUE(
      check_talk_photo("a.jpg", std::string(10'000'000, 'x')).message().starts_with("사진이 너무 큽니다(9.5MB)."));
}

class TalkPhotos : public TalkSuite {
 protected:
  static void SetUpTestSuite() {
    TalkSuite::SetUpTestSuite();
    ipfs_ = new IpfsStandIn();
    ipfs_ok_ = ipfs_->start();
  }
  static void TearDownTestSuite() {
    delete ipfs_;
    ipfs_ = nullptr;
    TalkSuite::TearDownTestSuite();
  }
  void SetUp() override {
    TalkSuite::SetUp();
    ASSERT_TRUE(ipfs_ok_);
    // The server outlives each test; a later check that it received no requests depends on this
    // reset.
    ASSERT_TRUE(ipfs_->reset());
    ipfs_->point_at();
    set_photo_gateway_base("https://gw.example");
  }
  void TearDown() override {
    // Undoes what SetUp set outside the fixture, and clears the dropped paths a test may have
    // registered.
    IpfsStandIn::point_away();
    set_photo_gateway_base("");
    ipfs::forget_dropped_paths_for_tests();
    TalkSuite::TearDown();
  }
  static Json photo_bytes(const std::string& bytes) {
    Json list = Json::array();
    // Read as unsigned char, byte 0xFF goes into the list as 255; a signed char would give -1.
    for (unsigned char c : bytes) list.push_back(c);
    return list;
  }
  static inline IpfsStandIn* ipfs_ = nullptr;
  static inline bool ipfs_ok_ = false;
};

TEST_F(TalkPhotos, PostedWithItsAddressAndTags) {
  relays_accept();
  ASSERT_EQ(ipfs_->post("/sim/peers", R"({"peers":0})").status, 200);
  const std::string jpeg = padded("\xFF\xD8\xFF\xE0 a photo", 40);
  const std::string reply(64, 'b');
  // The name ends in .png over JPEG bytes and the caption has spaces around it; the checks below
  // expect the type from the bytes and the caption trimmed.
  const Json got = answer("talk_photo_post", {{"name", "a \"b\"/c.png"}, {"bytes", photo_bytes(jpeg)},
                                              {"text", " 사진 "}, {"replyTo", reply}});
  const std::string cid = got["cid"];
  EXPECT_EQ(got["mime"], "image/jpeg");
  EXPECT_EQ(got["size"], 40);
  EXPECT_EQ(got["url"], "https://gw.example/ipfs/" + cid);
  EXPECT_EQ(got["local_url"], "http://127.0.0.1:8080/ipfs/" + cid);
  EXPECT_EQ(got["peers"], 0);
  EXPECT_TRUE(got["say"].get<std::string>().starts_with("사진을 올렸습니다. 다만"));
  const Json& e = got["event"];
  EXPECT_EQ(e["kind"], 1);
  EXPECT_EQ(e["content"], "사진\nhttps://gw.example/ipfs/" + cid);
  EXPECT_EQ(e["tags"], Json::array({event_tag(reply, "reply"), topic_tag(),
                                    {"imeta", "url https://gw.example/ipfs/" + cid, "m image/jpeg",
                                     "x " + got["sha256"].get<std::string>(), "size 40"},
                                    {"ipfs", cid}}));
  EXPECT_TRUE(nostr::event_from_json(e));
  EXPECT_EQ(http_request(ipfs_->gateway_port(), "GET", "/ipfs/" + cid, "").body, jpeg);
  // Uploaded under a name safe for a form: quotes and slashes replaced.
  bool named = false;
  // In the name a "b"/c.png the space becomes %20 and both quotes and the slash become
  // underscores. Requests without form parts are passed over through the empty default.
  for (const Json& r : ipfs_->requests())
    for (const Json& part : r.value("parts", Json::array())) named |= part.value("filename", "") == "a%20_b__c.png";
  EXPECT_TRUE(named) << ipfs_->requests();

  // Peers unknown: the other sentence, peers null.
  relays_accept();
  ASSERT_EQ(ipfs_->post("/sim/peers", R"({"peers":null})").status, 200);
  const Json plain = answer("talk_photo_post", {{"name", "b.jpg"}, {"bytes", photo_bytes(jpeg)}});
  EXPECT_TRUE(plain["peers"].is_null());
  // Without a caption the content is the bare address, with no line break before it.
  EXPECT_EQ(plain["event"]["content"], plain["url"]);
  EXPECT_TRUE(plain["say"].get<std::string>().starts_with("사진은 지금 이 컴퓨터가 들고 있습니다."));
}

TEST_F(TalkPhotos, RefusedBeforeAnythingIsStored) {
  TempDir dir("qs-talk-photo");
  const std::string big = (dir / "big.jpg").string();
  {
    // The unnamed stream closes at the end of this statement, so the three bytes are in the file
    // before truncate extends it to one byte past the limit.
    std::ofstream(big, std::ios::binary) << "\xFF\xD8\xFF";
  }
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kPhotoMaxBytes + 1)), 0);  // sparse
  const std::string caption(2001, 'c');
  std::string jpeg = padded("\xFF\xD8\xFF", 20);
  struct Case {
    Json args;
    std::string want_start;
  };
  // The path row also carries a good name and good bytes, so its refusal shows that an
  // unregistered path is not passed over in favour of the bytes. The last row has bytes but no
  // name, and the name rule refuses it.
  const std::vector<Case> cases = {
      {{{"text", caption}, {"name", "a.jpg"}, {"bytes", photo_bytes(jpeg)}}, "사진에 붙이는 글이 너무 깁니다. 2000자 아래로"},
      {{{"path", big}, {"bytes", photo_bytes(jpeg)}, {"name", "a.jpg"}}, "이 파일은 창에 떨어뜨린 것이 아닙니다."},
      {Json::object(), "보낼 사진이 없습니다."},
      {{{"bytes", photo_bytes(jpeg)}}, "사진만 보낼 수 있습니다."},
  };
  for (const Case& c : cases) {
    const std::string got = outcome("talk_photo_post", c.args);
    EXPECT_TRUE(got.starts_with("error: " + c.want_start)) << got;
  }
  // Registering both paths gets them past the dropped-file check: big.jpg is then refused for its
  // size, and gone.jpg, which was never created, fails on reading.
  ipfs::remember_dropped_paths({big, (dir / "gone.jpg").string()});
  EXPECT_TRUE(outcome("talk_photo_post", {{"path", big}}).starts_with("error: 사진이 너무 큽니다(8.0MB)."));
  EXPECT_TRUE(outcome("talk_photo_post", {{"path", (dir / "gone.jpg").string()}}).starts_with("error: 사진을 읽지 못했습니다: "));
  // The IPFS node down: nothing stored, nothing sent.
  node::set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(free_loopback_port()));
  EXPECT_TRUE(outcome("talk_photo_post", {{"name", "a.jpg"}, {"bytes", photo_bytes(jpeg)}})
                  .starts_with("error: 사진을 둘 IPFS 파일창고가 꺼져 있습니다."));
  EXPECT_EQ(relay_frames(), 0);
  ipfs_->point_at();
  EXPECT_EQ(ipfs_->requests().size(), 0u);
}

TEST_F(TalkPhotos, AFailedPublishKeepsThePin) {
  // The upload succeeds first; then each relay answers OK with false, so the failure comes from
  // publishing.
  for (const std::string& n : relay_sim_names())
    ASSERT_TRUE(relays_->script(n, Json::parse(R"({"steps":[{"recv":1},{"send":["OK","$id",false,"no"]}]})")));
  const std::string png = padded("\x89PNG\r\n\x1A\n kept", 30);
  const std::string got = outcome("talk_photo_post", {{"name", "k.png"}, {"bytes", photo_bytes(png)}});
  ASSERT_TRUE(got.starts_with("error: 사진은 올라갔는데(Qm")) << got;
  // The address is what stands between the first pair of brackets: in "x(Qm1)" they are at 1 and
  // 5, so three characters are taken from 2.
  const std::string cid = got.substr(got.find('(') + 1, got.find(')') - got.find('(') - 1);
  auto pins = ipfs::ipfs_pinned_cids();
  ASSERT_TRUE(pins.ok());
  EXPECT_NE(std::find(pins->begin(), pins->end(), cid), pins->end());
}

}  // namespace
}  // namespace qs::talk::test
