// POST /api/keepphoto as the owner's phone reaches it: sealed envelopes over
// real HTTP on a loopback port, the photo fetched from the HTTPS photo
// double and kept in the IPFS daemon stand-in.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "ipfs/keep_url.h"
#include "ipfs/photo_checks.h"
#include "support/photo_keep_fixture.h"
#include "shop_public/keepphoto_routes.h"
#include "support/raw_http_client.h"
#include "support/sealed_shop_door.h"
#include "support/waiting.h"

namespace qs::shop_public {
namespace {

// Drives the keep-photo route and compares each answer with what the photo double was asked for.
// The fixture sets up the photos, a data home, a fixed clock, the routes and then the door, and
// releases held photos before taking these down. keep() seals a request and waits for its answer
// over HTTP, while keep_later() does so on another thread, so that a job stuck on /held.jpg can
// occupy a permit. held_requests() tells a test when such a job has reached the photo double.
// in_process_status() skips the envelope, for tokens, bodies and a forwarded flag that keep() does
// not cover.
constexpr int64_t kPhotoNow = 1'800'000'000;
const std::string kOwner(64, 'a');
const std::string kStaff(64, 'b');
const std::string kScanner(64, 'c');

class KeepPhotoRoute : public ipfs::test::PhotoKeeping {
 protected:
  void SetUp() override {
    PhotoKeeping::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // lines below would go on with a photo double that may not be there.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(photos_->set("/a.jpg", Json{{"size", 500}}));
    ASSERT_TRUE(photos_->set("/held.jpg", Json{{"kind", "hold"}}));
    home_ = std::make_unique<ipfs::test::ScopedDataHome>();
    // The test clock counts milliseconds while kPhotoNow is in seconds; keep() passes the same
    // second to the door, so both sides agree on the time.
    set_test_clock_ms(kPhotoNow * 1000);
    register_keepphoto_routes();
    door_.start(kOwner, {{"staff", kStaff}, {"scanner", kScanner}}, kPhotoNow + 1000);
  }
  void TearDown() override {
    // Comes before the door stops: a test may end with a photo still held, and its job would then
    // still be waiting for it.
    photos_->control("release");
    door_.stop();
    clear_test_clock();
    home_.reset();
    PhotoKeeping::TearDown();
  }

  qs::test::SealedAnswer keep(const std::string& token, Json body) {
    return door_.call(token, "POST", "/api/keepphoto", std::move(body), kPhotoNow);
  }
  // std::launch::async forces a thread of its own; a deferred call would not start before get(),
  // and no permit would be taken meanwhile. The future's destructor waits for the call, so the
  // fixture outlives it.
  std::future<qs::test::SealedAnswer> keep_later(const std::string& url) {
    return std::async(std::launch::async, [this, url] { return keep(kOwner, Json{{"url", url}}); });
  }
  // The inner request as the sealed door hands it on, with any token.
  int in_process_status(const std::string& token, bool forwarded,
                        const std::string& body = R"({"url":"https://photos.test/a.jpg"})") {
    ServerResponse out = door_.in_process("/api/keepphoto", token, body, forwarded);
    // Only the status is returned, so the body is left here for the test to read before the next
    // call overwrites it.
    last_body_ = out.body;
    return http_status_code(out.status);
  }
  // Counts from the double's own record, each comparison adding 0 or 1; a reset of the double
  // starts the count again.
  size_t held_requests() {
    size_t n = 0;
    for (const Json& r : photos_->requests()) n += r["path"] == "/held.jpg";
    return n;
  }
  static Json denied(const char* code) { return Json{{"error", "권한 없음"}, {"code", code}}; }

  std::unique_ptr<ipfs::test::ScopedDataHome> home_;
  qs::test::SealedShopDoor door_;
  std::string last_body_;
};

TEST_F(KeepPhotoRoute, TheOwnersPhoneKeepsAPhoto) {
  qs::test::SealedAnswer a = keep(kOwner, Json{{"url", "https://photos.test/a.jpg"}});
  ASSERT_EQ(a.status, 200);
  ASSERT_TRUE(a.body);
  EXPECT_EQ(a.body->value("kept", false), true) << a.body->dump();
  // The size SetUp gave /a.jpg, so the number comes from the photo that was fetched.
  EXPECT_EQ((*a.body)["bytes"], 500);
  EXPECT_EQ(last_request()["query"], "pin=true&cid-version=0");
  // A body without a text `url` is refused as the caller's mistake.
  const Json unreadable = Json{{"kept", false}, {"why", std::string(ipfs::kPhotoUrlUnreadableText)}};
  for (const Json& body : {Json::object(), Json{{"url", 5}}, Json{{"url", nullptr}}}) {
    qs::test::SealedAnswer bad = keep(kOwner, body);
    EXPECT_EQ(bad.status, 400) << body.dump();
    EXPECT_EQ(bad.body, std::optional<Json>(unreadable)) << body.dump();
  }
  // A text that is no address is a photo not kept.
  qs::test::SealedAnswer no_address = keep(kOwner, Json{{"url", "nope"}});
  EXPECT_EQ(no_address.status, 200);
  // The default is the wrong answer here, as it is in the checks for success, so a missing member
  // fails the test either way.
  EXPECT_EQ(no_address.body.value_or(Json()).value("kept", true), false);
  // Both are valid JSON holding a good address, yet neither is an object with a url member.
  for (const char* body : {R"(["https://photos.test/a.jpg"])", R"("https://photos.test/a.jpg")"}) {
    EXPECT_EQ(in_process_status(kOwner, false, body), 400) << body;
    EXPECT_EQ(json_parse(last_body_).value_or(Json()), unreadable) << body;
  }
  EXPECT_EQ(in_process_status(kOwner, false, "url=https://photos.test/a.jpg"), 400);
}

// The refusals share status 401, so the code in the body shows which check answered: a known token
// with the wrong role, a token nobody has, or the owner's own token on a forwarded request.
TEST_F(KeepPhotoRoute, OnlyTheOwnerInsideTheShopIsServed) {
  for (const std::string* token : {&kStaff, &kScanner}) {
    qs::test::SealedAnswer a = keep(*token, Json{{"url", "https://photos.test/a.jpg"}});
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.body, std::optional<Json>(denied("FORBIDDEN_ROLE")));
  }
  EXPECT_EQ(in_process_status(std::string(64, 'f'), false), 401);
  EXPECT_EQ(json_parse(last_body_).value_or(Json()), denied("BAD_TOKEN"));
  EXPECT_EQ(in_process_status(kOwner, true), 401);
  EXPECT_EQ(json_parse(last_body_).value_or(Json()), denied("REMOTE_OFF"));
  // Looks back over all four refusals: the caller is judged before any photo is fetched.
  EXPECT_TRUE(photos_->requests().empty());
}

TEST_F(KeepPhotoRoute, TwoPhotosAtATimeAndRefusedCallersTakeNoPermit) {
  auto first = keep_later("https://photos.test/held.jpg");
  auto second = keep_later("https://photos.test/held.jpg");
  // Until both photo requests have arrived, a permit may still be free and the third call could
  // win it.
  ASSERT_TRUE(qs::test::eventually([&] { return held_requests() == 2; }));

  qs::test::SealedAnswer third = keep(kOwner, Json{{"url", "https://photos.test/a.jpg"}});
  EXPECT_EQ(third.status, 429);
  EXPECT_EQ(third.body, std::optional<Json>(Json{{"kept", false}, {"why", std::string(kPhotoBusyText)}}));
  // The caller check comes first: a staff phone is told 401, not 429.
  EXPECT_EQ(keep(kStaff, Json{{"url", "https://photos.test/a.jpg"}}).status, 401);

  ASSERT_TRUE(photos_->control("release"));
  for (auto* job : {&first, &second}) {
    qs::test::SealedAnswer a = job->get();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body.value_or(Json()).value("kept", false), true);
  }
  EXPECT_EQ(keep(kOwner, Json{{"url", "https://photos.test/a.jpg"}}).status, 200);
}

TEST_F(KeepPhotoRoute, APhoneThatGoesAwayGivesItsPermitBack) {
  // Two jobs start; the phone of one hangs up before its answer.
  auto kept = keep_later("https://photos.test/held.jpg");
  qs::test::SealedCall call{"POST", "/api/keepphoto", Json{{"url", "https://photos.test/held.jpg"}}, kPhotoNow, ""};
  // Sealed by hand because keep() waits for the answer, and this phone has to leave before it
  // comes.
  qs::test::SealedRequest sealed = qs::test::seal_call(door_.desk(), kOwner, call);
  {
    qs::test::RawHttpClient phone(door_.port());
    ASSERT_TRUE(phone.send(qs::test::raw_request("POST", "/api/scan/sealed",
                                                 "127.0.0.1:" + std::to_string(door_.port()),
                                                 "Content-Type: application/json\r\n", sealed.envelope)));
    // The client goes out of scope only once both jobs are under way, so the hang-up falls in the
    // middle of a job.
    ASSERT_TRUE(qs::test::eventually([&] { return held_requests() == 2; }));
  }
  ASSERT_TRUE(photos_->control("release"));
  EXPECT_EQ(kept.get().status, 200);
  // Both permits come back: two new jobs hold them and a third is turned away.
  ASSERT_TRUE(photos_->control("reset"));
  ASSERT_TRUE(photos_->set("/held.jpg", Json{{"kind", "hold"}}));
  ASSERT_TRUE(photos_->set("/a.jpg", Json::object()));
  // The hung-up job ends on its own after its add; a job turned away while
  // it still runs is tried again.
  auto held_job = [&](size_t nth) {
    // An attempt ends in one of two ways: the nth held request shows up, so the job has its
    // permit, or the job is already answered, which must be a 429.
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto job = keep_later("https://photos.test/held.jpg");
      qs::test::wait_until([&] {
        return held_requests() == nth || job.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      });
      if (held_requests() == nth) return job;
      EXPECT_EQ(job.get().status, 429);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no permit came back";
    // This photo is not held, so the caller's get() still returns after the failure.
    return keep_later("https://photos.test/a.jpg");
  };
  auto again_first = held_job(1);
  // Asked for after the first job holds its photo, since the count of 2 includes that one.
  auto again_second = held_job(2);
  EXPECT_EQ(keep(kOwner, Json{{"url", "https://photos.test/a.jpg"}}).status, 429);
  ASSERT_TRUE(photos_->control("release"));
  EXPECT_EQ(again_first.get().status, 200);
  EXPECT_EQ(again_second.get().status, 200);
}

}  // namespace
}  // namespace qs::shop_public
