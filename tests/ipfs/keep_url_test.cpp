// Keeping a photo from a web address: through `ipfs_keep_url`, against the
// HTTPS photo double (trusted only through its test CA) and the IPFS daemon
// stand-in, with a resolver the test scripts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "ipfs/daemon_client.h"
#include "ipfs/ipfs_commands.h"
#include "ipfs/keep_url.h"
#include "ipfs/photo_checks.h"
#include "support/photo_keep_fixture.h"

namespace qs::ipfs {
namespace {

// Pads the signature with zero bytes up to `size`, which is how the photo server fills its
// pictures. Copying from the view keeps zero bytes inside the signature.
std::string photo_bytes(std::string_view signature, size_t size) {
  std::string out(signature);
  out.resize(size, '\0');
  return out;
}

// Adds the keep-url command to the photo fixture, so that the tests go through the same command
// handler as a real call and see argument errors as well as answers.
class KeepPhoto : public test::PhotoKeeping {
 protected:
  void SetUp() override {
    PhotoKeeping::SetUp();
    // A failed ASSERT in the base leaves just the base function. Without this check the setup
    // would carry on with members that may not be ready.
    if (HasFatalFailure()) return;
    // Shared, because the handler goes on using the registry after this function has returned.
    auto registry = std::make_shared<Registry>();
    register_keep_url_commands(*registry);
    shell_.set_command_handler(make_invoke_handler(registry));
  }

  // A photo that is refused is still a successful command, with `kept` false. An error therefore
  // fails the test at once, whatever the photo.
  Json keep(const std::string& url) {
    auto a = run("ipfs_keep_url", Json{{"url", url}});
    EXPECT_FALSE(a.is_error()) << a.error;
    return a.value;
  }
  // Compared as a whole object, so a refusal may carry no field besides these two.
  static Json refused(std::string_view why) { return Json{{"kept", false}, {"why", std::string(why)}}; }
  // The add requests the daemon stand-in saw.
  static std::vector<Json> adds() {
    // The recorded order is kept, so the last element is the latest add.
    std::vector<Json> out;
    for (const Json& r : requests())
      if (r.value("path", "") == "/api/v0/add") out.push_back(r);
    return out;
  }
};

TEST_F(KeepPhoto, EachPictureTypeIsFetchedOverTheCheckedAddressesAndKeptPinned) {
  struct Case {
    const char* picture;
    const char* type;
    // A view with an explicit length, because the WebP and AVIF signatures contain zero bytes and
    // a plain C string would end at the first one. The AVIF literal is split after \x1C because
    // the following "f" would be read as another hex digit.
    std::string_view signature;
  } cases[] = {
      {"jpeg", "image/jpeg", "\xFF\xD8\xFF\xE0"},
      {"png", "image/png", std::string_view("\x89PNG\r\n\x1A\n", 8)},
      {"gif", "image/gif", "GIF89a"},
      {"webp", "image/webp", std::string_view("RIFF\0\0\0\0WEBPVP8 ", 16)},
      {"avif", "image/avif", std::string_view("\0\0\0\x1C" "ftypavif", 12)},
  };
  for (const auto& c : cases) {
    const std::string path = std::string("/menu/") + c.picture;
    ASSERT_TRUE(photos_->set(path, Json{{"picture", c.picture}, {"type", c.type}, {"size", 300}}));
    Json kept = keep("https://photos.test" + path);
    ASSERT_EQ(kept.value("kept", false), true) << c.picture << ": " << kept.dump();
    // The three fields are `kept`, `cid` and `bytes`; a kept photo has no `why`.
    EXPECT_EQ(kept.size(), 3u) << c.picture;
    EXPECT_EQ(kept["bytes"], 300) << c.picture;
    // The daemon holds exactly the photo's bytes under the answered CID.
    auto stored = ipfs_api_post("cat?arg=" + kept["cid"].get<std::string>());
    ASSERT_TRUE(stored.ok()) << c.picture;
    EXPECT_EQ(stored->body, photo_bytes(c.signature, 300)) << c.picture;
    const Json add = adds().back();
    EXPECT_EQ(add["query"], "pin=true&cid-version=0") << c.picture;
    ASSERT_EQ(add["parts"].size(), 1u) << c.picture;
    EXPECT_EQ(add["parts"][0]["field"], "file") << c.picture;
    EXPECT_EQ(add["parts"][0]["filename"], c.picture) << c.picture;  // nothing to encode
    // The upload part carries no content type, although the photo server had sent one.
    EXPECT_EQ(add["parts"][0]["type"], nullptr) << c.picture;
  }
  // The photo server saw the address's own name; the name was looked up
  // once per photo, with port 443.
  for (const Json& r : photos_->requests()) EXPECT_EQ(r["host"], "photos.test");
  EXPECT_EQ(resolver_->asked(), std::vector<std::string>(5, "photos.test:443"));
}

TEST_F(KeepPhoto, EveryFailureHasItsOwnTextAndNothingReachesTheDaemon) {
  resolver_->answer("slow.photos.test", Resolution::Outcome::timed_out);
  // One private address among public ones is enough to refuse the whole answer.
  resolver_->answer("mixed.photos.test", {"151.101.1.69", "10.1.2.3", "2606:4700::1"});
  // A private IPv4 address written in its IPv6-mapped form has to be recognised as private too.
  resolver_->answer("mapped.photos.test", {"::ffff:192.168.0.5"});
  // The address itself is a public one, so it is the long list that gets refused here.
  resolver_->answer("many.photos.test", std::vector<std::string>(33, "151.101.1.69"));
  resolver_->answer("wrong.example", test::kPublicPhotoAddresses);  // the certificate does not name it
  ASSERT_TRUE(photos_->set("/missing.jpg", Json{{"status", 404}}));
  ASSERT_TRUE(photos_->set("/moved.jpg", Json{{"kind", "redirect"}, {"location", "/elsewhere.jpg"}}));
  // The redirect target can be served. If redirects were followed, the photo would be kept and the
  // case would fail.
  ASSERT_TRUE(photos_->set("/elsewhere.jpg", Json::object()));
  // The type is compared exactly: capitals are refused, and so are the common alias `image/jpg`, a
  // missing type and one with a non-ASCII letter.
  ASSERT_TRUE(photos_->set("/capitals.jpg", Json{{"type", "IMAGE/JPEG"}}));
  ASSERT_TRUE(photos_->set("/jpg.jpg", Json{{"type", "image/jpg"}}));
  ASSERT_TRUE(photos_->set("/untyped.jpg", Json{{"type", nullptr}}));
  ASSERT_TRUE(photos_->set("/latin1.jpg", Json{{"type", "image/jpeg\u00e9"}}));
  ASSERT_TRUE(photos_->set("/cut.jpg", Json{{"kind", "cut"}, {"size", 4000}}));
  // The header claims a PNG but the body is HTML, so this case passes just when the bytes are
  // checked as well as the type.
  ASSERT_TRUE(photos_->set("/page.png", Json{{"picture", "html"}, {"type", "image/png"}}));
  struct Case {
    const char* url;
    std::string_view why;
  } cases[] = {
      {"", kPhotoUrlUnreadableText},
      {"http://photos.test/a.jpg", kPhotoUrlRefusedText},
      {"https://photos.test:8443/a.jpg", kPhotoUrlRefusedText},
      {"https://slow.photos.test/a.jpg", kPhotoSlowLookupText},
      {"https://unknown.photos.test/a.jpg", kPhotoLookupFailedText},
      {"https://mixed.photos.test/a.jpg", kPhotoAddressesRefusedText},
      {"https://mapped.photos.test/a.jpg", kPhotoAddressesRefusedText},
      {"https://many.photos.test/a.jpg", kPhotoAddressesRefusedText},
      {"https://127.0.0.1/a.jpg", kPhotoAddressesRefusedText},
      {"https://wrong.example/a.jpg", kPhotoNotFetchedText},
      {"https://photos.test/missing.jpg", kPhotoRefusedByServerText},
      {"https://photos.test/moved.jpg", kPhotoRefusedByServerText},
      {"https://photos.test/capitals.jpg", kPhotoTypeText},
      {"https://photos.test/jpg.jpg", kPhotoTypeText},
      {"https://photos.test/untyped.jpg", kPhotoTypeText},
      {"https://photos.test/latin1.jpg", kPhotoTypeText},
      {"https://photos.test/cut.jpg", kPhotoCutText},
      {"https://photos.test/page.png", kPhotoNotPictureText},
  };
  // Without a scripted answer this host would end as a failed lookup, and the case would not reach
  // the address check.
  resolver_->answer("127.0.0.1", {"127.0.0.1"});
  for (const auto& c : cases) EXPECT_EQ(keep(c.url), refused(c.why)) << c.url;
  // Covers the whole table at once: none of the refused photos led to an add.
  EXPECT_TRUE(adds().empty());
  // The redirect's target was never asked for.
  for (const Json& r : photos_->requests()) EXPECT_NE(r["path"], "/elsewhere.jpg");

  // Nobody answering, and a server whose CA is not the one trusted, are
  // both a photo not fetched.
  ASSERT_TRUE(photos_->set("/a.jpg", Json::object()));
  // A free port was just found unused, so the connection has nobody to answer it.
  set_photo_fetch_for_tests({resolver_, photos_->ca_file(), "127.0.0.1",
                             static_cast<std::uint16_t>(qs::test::free_loopback_port())});
  EXPECT_EQ(keep("https://photos.test/a.jpg"), refused(kPhotoNotFetchedText));
  set_photo_fetch_for_tests({resolver_, "", "127.0.0.1", static_cast<std::uint16_t>(photos_->https_port())});
  EXPECT_EQ(keep("https://photos.test/a.jpg"), refused(kPhotoNotFetchedText));
  EXPECT_TRUE(adds().empty());
}

TEST_F(KeepPhoto, TheSizeCapHoldsForDeclaredAndArrivingBytes) {
  const size_t cap = kPhotoMaxBytes;
  // 12 x 1024 x 1024. Fixed here as a number, so that a change to the constant is noticed.
  ASSERT_EQ(cap, 12'582'912u);
  ASSERT_TRUE(photos_->set("/at-cap.jpg", Json{{"size", cap}}));
  // Just 64 bytes are sent, so the refusal has to come from the declared length. The chunked
  // photos declare none, and there the arriving bytes have to be counted. The cap itself is
  // allowed in both forms; one byte more is not.
  ASSERT_TRUE(photos_->set("/declared-over.jpg", Json{{"size", 64}, {"declare", cap + 1}}));
  ASSERT_TRUE(photos_->set("/chunked-over.jpg", Json{{"size", cap + 1}, {"declare", false}}));
  ASSERT_TRUE(photos_->set("/chunked-at-cap.jpg", Json{{"size", cap}, {"declare", false}}));
  // This body has no end, so the fetch must stop by itself once the cap is passed and cannot wait
  // for the whole photo.
  ASSERT_TRUE(photos_->set("/endless.jpg", Json{{"kind", "endless"}}));

  Json kept = keep("https://photos.test/at-cap.jpg");
  EXPECT_EQ(kept.value("kept", false), true) << kept.dump();
  EXPECT_EQ(kept["bytes"], cap);
  EXPECT_EQ(keep("https://photos.test/chunked-at-cap.jpg").value("bytes", 0u), cap);
  for (const char* over : {"/declared-over.jpg", "/chunked-over.jpg", "/endless.jpg"})
    EXPECT_EQ(keep(std::string("https://photos.test") + over), refused(kPhotoTooLargeText)) << over;
  // Just the two photos at the cap reached the daemon.
  EXPECT_EQ(adds().size(), 2u);
}

TEST_F(KeepPhoto, TheFileNameIsWhatFollowsTheLastSlashOfTheTextAsGiven) {
  ASSERT_TRUE(photos_->set("/p/photo.jpg", Json::object()));
  ASSERT_TRUE(photos_->set("/p/", Json::object()));
  // Sent as the WHATWG rules write the path: non-ASCII and space encoded.
  ASSERT_TRUE(photos_->set("/p/%EC%82%AC%EC%A7%84%20100%25.jpg", Json::object()));
  struct Case {
    // The name comes from the text as typed, not from the encoded address: the query stays in it,
    // and an address ending in a slash gives an empty name and is still kept. The typed `%25` has
    // to survive one decoding, so its percent sign must itself be encoded when sent; otherwise the
    // name would come back as `100%.jpg`.
    const char* url;
    const char* name;
  } cases[] = {
      {"https://photos.test/p/photo.jpg?w=800", "photo.jpg?w=800"},
      {"https://photos.test/p/", ""},
      {"https://photos.test/p/\xEC\x82\xAC\xEC\xA7\x84 100%25.jpg", "\xEC\x82\xAC\xEC\xA7\x84 100%25.jpg"},
  };
  for (const auto& c : cases) {
    Json kept = keep(c.url);
    ASSERT_EQ(kept.value("kept", false), true) << c.url << ": " << kept.dump();
    // The daemon percent-decodes the name it was sent.
    EXPECT_EQ(percent_decode(adds().back()["parts"][0]["filename"].get<std::string>()), std::optional<std::string>(c.name))
        << c.url;
  }
}

TEST_F(KeepPhoto, TheDaemonDownOrSilentIsToldApart) {
  ASSERT_TRUE(photos_->set("/a.jpg", Json::object()));
  // The daemon accepts the upload but gives no final result, which has its own text. An error
  // status and an unreachable daemon share the other one.
  fault("add", "progress_only");
  EXPECT_EQ(keep("https://photos.test/a.jpg"), refused(kPhotoIpfsSilentText));
  fault("add", "error");
  EXPECT_EQ(keep("https://photos.test/a.jpg"), refused(kPhotoIpfsOffText));
  point_at_nothing();
  EXPECT_EQ(keep("https://photos.test/a.jpg"), refused(kPhotoIpfsOffText));
}

TEST_F(KeepPhoto, AMissingUrlArgumentRejectsTheCommand) {
  // A missing or non-text `url` is a command error. An empty string is a valid argument and gets
  // an ordinary refusal, as the failure table shows.
  EXPECT_TRUE(run("ipfs_keep_url", Json::object()).is_error());
  EXPECT_TRUE(run("ipfs_keep_url", Json{{"url", 5}}).is_error());
}

}  // namespace
}  // namespace qs::ipfs
