/*
 * Drives the /lan routes over real loopback connections and checks what each request is answered,
 * and what it costs in slots and rate windows. The fixture signs a key state for three devices,
 * opens a pairing offer and a journal, and gives them to one LanService; serve() then mounts that
 * service on a server. Requests are signed, sealed and opened by the device double, so the
 * server's answers are compared with separately computed ones. Tests also reach into the service
 * to fill slots, spend windows or approve a device. The clock stands still at kRouteAt, so
 * requests carry that time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "lan_device.h"
#include "lan_sync/lan_chunks.h"
#include "lan_sync/lan_handle.h"
#include "lan_sync/lan_routes.h"
#include "lan_sync/lan_status.h"
#include "shop_server/routes.h"
#include "support/raw_http_client.h"
#include "support/shop_server_loopback.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::lan_sync {
namespace {

using test::lan_pubkey_hex;
using test::lan_secret;
using test::lan_signed;

constexpr int64_t kRouteAt = 1'760'000'000'000;
// The fill of the owner's key, which signs the certificates and the revocation lists here.
constexpr uint8_t kRouteOwner = 7;

std::string route_store() { return std::string(64, '2'); }
// The key of the offer's QR.
std::array<uint8_t, 32> route_key() { return lan_secret(0x66); }

// A status of 0 means that no answer could be read.
struct Answer {
  int status = 0;
  Json body;
};

class LanRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    register_lan_routes();
    shop_server::set_lan_presence(lan_routes_present);
    auto log = LanLog::open(dir_.path(), kRouteAt);
    // The random source can be held (a pull seals its page with it, inside
    // its slot).
    auto random = [this](std::span<uint8_t> out) {
      // The pointer is read once per call, since the test thread sets and clears it while handlers
      // run. After being held, the call still fills the buffer with real random bytes.
      if (test::HeldCalls* held = random_held_.load()) held->hold();
      system_random()(out);
    };
    // The source above captures the fixture, so the service must not draw from it once the fixture
    // is gone. The fixed clock keeps time-based windows from moving on during a test.
    service_ = std::make_shared<LanService>(
        state_with(true), route_store(), std::get<LanLog>(std::move(log)), [] { return kRouteAt; }, random);
    // The offer is open from the start, so a test can say hello without any owner step.
    service_->with_offers([](PairOffers& o) { open_pair_offer(o, route_store(), Secret<32>(route_key()), kRouteAt); });
  }
  // The server stops before the members go, because its handlers reach them through the service.
  void TearDown() override { server_.stop(); }

  // A key state whose session of serial 1 (device 9) holds its envelope.
  std::shared_ptr<const LanKeyState> state_with(bool ready) {
    // Besides returning the state, this refills cert_, envelope_, list_ and the maps. After a
    // second call a test has to take certificates and envelopes from the fixture again.
    KeyList keys;
    keys.data_key.key = Secret<32>(lan_secret(0x42));
    keys.data_key.version = 1;
    keys.revocation_seq = 1;
    using Device = std::tuple<uint8_t, int64_t, const char*, Json>;
    // The three devices differ in what they may do: 9 pushes, 10 is refused a push, and 11 holds
    // just the "read" scope, which narrows what it can pull.
    for (auto [device, serial, role, scopes] :
         {Device{9, 1, "staff-pc", Json::array()}, Device{10, 2, "replica", Json::array()},
          Device{11, 3, "replica", Json::array({"read"})}}) {
      Json cert = lan_signed(
          kCertTag, test::lan_unsigned_cert(route_store(), device, serial, role, kRouteAt, kRouteAt + 100'000, scopes),
          kRouteOwner);
      auto sealed = seal_data_key_for_device(keys.data_key, cert, lan_pubkey_hex(kRouteOwner),
                                             test::lan_signer(kRouteOwner));
      auto& s = std::get<SealedEnvelope>(sealed);
      // Only the session key is moved out of s, so its envelope can still be copied for the tests
      // below.
      keys.sessions[device_cert_id(route_store(), serial)] =
          SessionEntry{std::move(s.session_key), cert["deviceId"].get<std::string>(), cert["sig"].get<std::string>(),
                       s.envelope};
      certs_[device] = cert;
      envelopes_[device] = *s.envelope;
      // Serials 1 and 2 also get named members because most tests use them; device 11 is found
      // only in the maps.
      if (serial < 3) (serial == 1 ? cert_ : cert2_) = cert;
      if (serial < 3) (serial == 1 ? envelope_ : envelope2_) = *s.envelope;
    }
    // With ready false the signed list revokes an id that the key list knows nothing of, and the
    // routes then answer "rotation-required".
    list_ = lan_signed(kRevokeTag,
                       Json{{"v", 1}, {"storeId", route_store()}, {"seq", 1},
                            {"revoked", ready ? Json::array() : Json::array({std::string(64, '0')})},
                            {"issuedAt", kRouteAt}, {"prunedBefore", 0}},
                       kRouteOwner);
    return std::make_shared<const LanKeyState>(build_lan_key_state(lan_pubkey_hex(kRouteOwner), route_store(),
                                                                   std::move(keys),
                                                                   std::make_shared<const Json>(list_)));
  }

  void serve(LanStatus status) {
    // Stopping first lets a test call serve() again with another status. service_ stays the same
    // object, so its offer, journal and spent windows carry over.
    server_.stop();
    state_ = shop_server::empty_server_state();
    auto handle = lan_handle_of(state_);
    handle->set_service(service_);
    handle->set_status(status);
    // The status on the handle and the serving flag are two switches. They are set together here,
    // and one test turns off the flag alone.
    service_->serving = status == LanStatus::on;
    server_.start(state_);
  }

  Answer post(std::string_view path, std::string_view body, std::string_view host = "kiosk.local:8790",
              std::string_view extra = "", std::string_view source = "") {
    // Each call opens its own connection. source is the local address it comes from, which lets
    // one test play several machines with their own rate windows.
    test::RawHttpClient client(server_.port(), source);
    EXPECT_TRUE(client.send(test::raw_request("POST", path, host,
                                              std::string("Content-Type: application/json\r\n") + std::string(extra),
                                              body)));
    auto answer = client.read_answer();
    // With no answer the status stays 0, so the caller's comparison fails instead of the test
    // crashing.
    if (!answer) return {};
    auto parsed = json_parse(answer->body);
    // A body that is not JSON is kept as a text, so a failed comparison still shows it.
    return {answer->status, parsed ? *parsed : Json(answer->body)};
  }

  // A hello as a device that read the offer's QR says it.
  static Json hello_of(std::string pub, std::string name) {
    // The proof covers the store, the device's key and the name under the offer's key. Changing
    // one of them in the finished body therefore leaves a proof that no longer fits, which several
    // tests rely on.
    const auto c = test::lan_proven_claim(route_key(), route_store(), std::move(pub), std::move(name));
    return Json{{"storeId", c.store_id}, {"devicePubKey", c.pub}, {"deviceName", *c.name}, {"proof", c.proof}};
  }
  static Json hello_body(uint8_t device, std::string name = "카운터 2") {
    return hello_of(lan_pubkey_hex(device), std::move(name));
  }
  // Device 9's signed /lan/latest request with a nonce of 32 of the letter.
  Json device_latest(char nonce) const {
    // The same letter gives the same nonce, so an accepted request built twice from one letter
    // would count as a replay.
    return test::lan_device_batch(Json::array({{{"op", "request"},
                                                {"route", "latest"},
                                                {"priv", test::lan_hex(lan_secret(9))},
                                                {"request", Json{{"v", 2},
                                                                 {"cert", cert_},
                                                                 {"keyVersion", 0},
                                                                 {"ts", kRouteAt},
                                                                 {"nonce", std::string(32, nonce)}}}}}))[0];
  }
  static Json grant_body(uint8_t device) {
    // This proof is made without a name, so a grant poll has exactly three members where a hello
    // has four.
    const auto c = test::lan_proven_claim(route_key(), route_store(), lan_pubkey_hex(device));
    return Json{{"storeId", c.store_id}, {"devicePubKey", c.pub}, {"proof", c.proof}};
  }
  size_t waiting() {
    // Approved requests stay in the offer and are counted too. SetUp has opened the offer, so
    // current can be followed.
    return service_->with_offers([](PairOffers& o) { return o.current->requests.size(); });
  }

  // Calls of the random source wait here while a test sets it.
  std::atomic<test::HeldCalls*> random_held_{nullptr};
  test::TempDir dir_{"lan-routes"};
  std::shared_ptr<LanService> service_;
  shop_server::ServerState state_;
  test::LoopbackShopServer server_;
  Json cert_, envelope_, cert2_, envelope2_, list_;
  std::map<uint8_t, Json> certs_, envelopes_;
};

TEST_F(LanRoutes, OffAnswersOffAndOnlyTheShopNetworkReachesThem) {
  // Any status but "on" leaves serving false, and the mounted routes answer 404 with the reason
  // "off".
  serve(LanStatus::keys_rejected);
  const Answer refused = post("/lan/hello", json_write(hello_body(9)));
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(refused.body, Json({{"reason", "off"}}));
  serve(LanStatus::on);
  // Through a proxy, or asked by a name that is not the shop network's:
  // the gate answers and the handler never runs.
  EXPECT_EQ(post("/lan/hello", json_write(hello_body(9)), "kiosk.local:8790", "X-Forwarded-For: 1.2.3.4\r\n").status,
            403);
  // The loopback address as Host is refused although the connection itself does come over
  // loopback: the name asked for is what counts.
  EXPECT_EQ(post("/lan/hello", json_write(hello_body(9)), "127.0.0.1:8790").status, 403);
  // Neither refused hello left a request in the offer.
  EXPECT_EQ(waiting(), 0u);
  // Switched off after mounting.
  service_->serving = false;
  const Answer off = post("/lan/hello", json_write(hello_body(9)));
  EXPECT_EQ(off.status, 404);
  EXPECT_EQ(off.body, Json({{"reason", "off"}}));
}

TEST_F(LanRoutes, HelloAnswersTheCodeOrItsRefusal) {
  serve(LanStatus::on);
  // This hello also sets the stage for the end of the test: device 9 now holds the offer's one
  // waiting place.
  const Answer ok = post("/lan/hello", json_write(hello_body(9)));
  EXPECT_EQ(ok.status, 200);
  // The code follows from the offer's key and the device's public key alone, so the test can
  // compute it separately.
  EXPECT_EQ(ok.body, Json({{"code", pairing_code(route_key(), lan_pubkey_hex(9))}}));
  Json five = hello_body(10);
  five["x"] = 1;
  Json other_store = hello_body(10);
  other_store["storeId"] = std::string(64, '3');
  Json key_number = hello_body(10);
  key_number["devicePubKey"] = 5;
  Json old_form = hello_body(10);  // the offer's secret sent as it is
  old_form.erase("proof");
  old_form["nonce"] = test::lan_hex(route_key());
  struct Case {
    const char* name;
    std::string body;
    int status;
    const char* reason;
  };
  // The cases for the key and the name carry valid proofs, so they get past "bad-offer" to their
  // own reasons. Replacing the first two digits with 04 keeps the key's length. A null reason
  // means that only the status is checked.
  const std::vector<Case> cases = {
      {"five members", json_write(five), 403, "bad-offer"},
      {"other store", json_write(other_store), 403, "bad-offer"},
      {"key not a text", json_write(key_number), 403, "bad-offer"},
      {"the key sent in place of a proof", json_write(old_form), 403, "bad-offer"},
      {"a proven key beginning 04", json_write(hello_of("04" + lan_pubkey_hex(10).substr(2), "카운터 2")), 403,
       "bad-key"},
      {"name of 41", json_write(hello_body(10, std::string(41, 'n'))), 403, "bad-name"},
      {"not JSON", "{", 400, "bad-json"},
      {"over 131072 bytes", std::string(kLanBodyLimit + 1, ' '), 413, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = post("/lan/hello", c.body);
    EXPECT_EQ(a.status, c.status);
    if (c.reason) { EXPECT_EQ(a.body, Json({{"reason", c.reason}})); }
  }
  // One device at a time: another waits until the first is approved.
  const Answer full = post("/lan/hello", json_write(hello_body(10)));
  EXPECT_EQ(full.status, 429);
  EXPECT_EQ(full.body, Json({{"reason", "pair-full"}}));
  service_->with_offers(
      [&](PairOffers& o) { return set_pair_grant(o, lan_pubkey_hex(9), std::make_shared<const Json>(cert_)); });
  EXPECT_EQ(post("/lan/hello", json_write(hello_body(10))).status, 200);
  // The approved request of device 9 stays beside the waiting one of device 10.
  EXPECT_EQ(waiting(), 2u);
}

TEST_F(LanRoutes, GrantIsPendingThenCarriesTheCertificateListAndKey) {
  serve(LanStatus::on);
  // A correct proof is not enough: before the device has said hello, the offer knows no request to
  // grant.
  EXPECT_EQ(post("/lan/grant", json_write(grant_body(9))).body, Json({{"reason", "bad-offer"}}));
  ASSERT_EQ(post("/lan/hello", json_write(hello_body(9))).status, 200);
  const Answer pending = post("/lan/grant", json_write(grant_body(9)));
  EXPECT_EQ(pending.status, 200);
  EXPECT_EQ(pending.body, Json({{"pending", true}}));
  // Stands in for the owner's approval by putting the certificate straight into the offer.
  service_->with_offers(
      [&](PairOffers& o) { return set_pair_grant(o, lan_pubkey_hex(9), std::make_shared<const Json>(cert_)); });
  const Answer granted = post("/lan/grant", json_write(grant_body(9)));
  EXPECT_EQ(granted.status, 200);
  // The approval handed over the certificate alone; the list and the envelope of serial 1 come
  // from the service's key state.
  EXPECT_EQ(granted.body, Json({{"cert", cert_}, {"revocationList", list_}, {"dataKey", envelope_}}));
  // Even for an approved device one extra member makes the body a "bad-offer", so the members must
  // match exactly.
  Json extra = grant_body(9);
  extra["deviceName"] = "x";
  EXPECT_EQ(post("/lan/grant", json_write(extra)).body, Json({{"reason", "bad-offer"}}));
}

TEST_F(LanRoutes, BusyRotationAndRateComeBeforeTheBody) {
  serve(LanStatus::on);
  // The counter is set by hand to act as if every slot were taken, with no requests running.
  service_->in_flight = kLanMaxInFlight;
  EXPECT_EQ(post("/lan/hello", json_write(hello_body(9))).body, Json({{"reason", "busy"}}));
  service_->in_flight = kLanMaxInFlight - 1;
  // One slot is free, so the hello gets through. It also leaves device 9 in the offer, which the
  // end of this test needs.
  EXPECT_EQ(post("/lan/hello", json_write(hello_body(9))).status, 200);
  EXPECT_EQ(service_->in_flight, kLanMaxInFlight - 1);  // the slot came back

  service_->in_flight = 0;
  // nullopt means that the state was installed.
  ASSERT_EQ(service_->install_key_state(state_with(false)), std::nullopt);
  // The body cannot be parsed, yet the answer is not "bad-json": the need for a rotation is found
  // before the body is looked at.
  const Answer rotation = post("/lan/hello", "not even JSON");
  EXPECT_EQ(rotation.status, 503);
  EXPECT_EQ(rotation.body, Json({{"reason", "rotation-required"}}));

  // The service-wide window, spent: a new device's hello waits for the next
  // one, while the device the offer holds still polls and says hello.
  ASSERT_EQ(service_->install_key_state(state_with(true)), std::nullopt);
  // Spends the window until it refuses. The loop ends because the time passed in never moves.
  while (service_->rate_allow(kRouteAt)) {
  }
  const Answer rate = post("/lan/hello", json_write(hello_body(10)));
  EXPECT_EQ(rate.status, 429);
  EXPECT_EQ(rate.body, Json({{"reason", "rate"}}));
  // Device 9 said hello before the window was spent, so its poll and its repeated hello are
  // answered where the new device 10 is not.
  EXPECT_EQ(post("/lan/grant", json_write(grant_body(9))).body, Json({{"pending", true}}));
  EXPECT_EQ(post("/lan/hello", json_write(hello_body(9))).status, 200);
}

// A stranger's requests spend its own address's window, not the service's:
// a paired device asking from another address is still answered.
TEST_F(LanRoutes, AStrangerSpendsItsOwnAllowanceOnly) {
  serve(LanStatus::on);
  // One body with a proof that does not fit, sent from a single address throughout.
  Json wrong = hello_body(9);
  wrong["proof"] = std::string(64, 'd');
  int refused_for_rate = 0;
  for (int i = 0; i < kRateServiceLimit + 50; ++i) {
    const Answer a = post("/lan/hello", json_write(wrong), "kiosk.local:8790", "", "127.0.0.5");
    // Refusals for the proof are not counted here, only those for the rate.
    if (a.status == 429 && a.body == Json({{"reason", "rate"}})) ++refused_for_rate;
  }
  // The address gets kRateAddressLimit requests looked at, and the rest of the kRateServiceLimit +
  // 50 are refused for the rate.
  EXPECT_EQ(refused_for_rate, kRateServiceLimit + 50 - kRateAddressLimit);
  // As many refused requests as the service-wide window holds, and more, have gone by, yet a
  // paired device at another address is answered.
  const Answer device = post("/lan/latest", json_write(device_latest('e')), "kiosk.local:8790", "", "127.0.0.6");
  EXPECT_EQ(device.status, 200) << device.body;
  // A stranger on a fresh address still has its own window.
  EXPECT_EQ(post("/lan/hello", json_write(hello_body(9)), "kiosk.local:8790", "", "127.0.0.7").status, 200);
}

// Strangers sending a proof seen on the Wi-Fi with their own keys, from
// several addresses, spend their own windows, never the service-wide one:
// a real device's hello and grant poll are still answered.
TEST_F(LanRoutes, FailedProofsFromManyAddressesLeaveTheServiceWindow) {
  serve(LanStatus::on);
  // The proof was made for key 12 and is sent with key 13, as someone would who had only seen the
  // hello pass by.
  Json wrong = hello_body(12);
  wrong["devicePubKey"] = lan_pubkey_hex(13);
  int bad_offer = 0, rate = 0;
  // Five addresses send 130 each, a number that has to stay above kRateAddressLimit for the
  // expected rate refusals to make sense.
  for (int a = 11; a <= 15; ++a)
    for (int i = 0; i < 130; ++i) {
      const Answer r = post("/lan/hello", json_write(wrong), "kiosk.local:8790", "", "127.0.0." + std::to_string(a));
      if (r.status == 403 && r.body == Json({{"reason", "bad-offer"}})) ++bad_offer;
      if (r.status == 429 && r.body == Json({{"reason", "rate"}})) ++rate;
    }
  // Each address is told "bad-offer" until its own window is spent and "rate" from then on.
  EXPECT_EQ(bad_offer, 5 * kRateAddressLimit);
  EXPECT_EQ(rate, 5 * (130 - kRateAddressLimit));
  EXPECT_EQ(waiting(), 0u);
  // The service-wide window is whole: the device's hello spends one of it.
  for (int i = 0; i < kRateServiceLimit - 1; ++i) ASSERT_TRUE(service_->rate_allow(kRouteAt)) << i;
  // The loop above took all but one of the service-wide window, and this hello takes the last.
  const Answer hello = post("/lan/hello", json_write(hello_body(9)), "kiosk.local:8790", "", "127.0.0.16");
  EXPECT_EQ(hello.status, 200) << hello.body;
  // The window is spent by now, but the offer holds device 9 and its poll is still answered.
  const Answer grant = post("/lan/grant", json_write(grant_body(9)), "kiosk.local:8790", "", "127.0.0.16");
  EXPECT_EQ(grant.status, 200) << grant.body;
}

// A paired device's certificate is checked before its address's window:
// strangers that spent the address's window do not stop the device.
TEST_F(LanRoutes, APairedDeviceIsNotStoppedByItsAddresssWindow) {
  serve(LanStatus::on);
  // An empty object is refused with 400, and each such refusal still costs the address one of its
  // window.
  for (int i = 0; i < kRateAddressLimit; ++i)
    ASSERT_EQ(post("/lan/latest", "{}", "kiosk.local:8790", "", "127.0.0.8").status, 400) << i;
  const Answer spent = post("/lan/latest", "{}", "kiosk.local:8790", "", "127.0.0.8");
  EXPECT_EQ(spent.status, 429);
  EXPECT_EQ(spent.body, Json({{"reason", "rate"}}));
  // The same address as the refused request just above, now with a valid certificate and
  // signature.
  const Answer device = post("/lan/latest", json_write(device_latest('f')), "kiosk.local:8790", "", "127.0.0.8");
  EXPECT_EQ(device.status, 200) << device.body;
}

// Four pulls held inside their handlers (sealing their pages) fill every
// slot: a fifth request that passed its checks, on any route, is turned
// away at once, and once they are let go each answers and the slots come
// back.
TEST_F(LanRoutes, FourRequestsInFlightTurnAFifthAway) {
  // The entry comes from another origin than device 10, so the pulls have something to seal. An
  // empty page has no sealed part and would not wait in the random source.
  service_->with_journal([&](LanLog& log, const std::string&) {
    const Json other{{"id", "00000000000000aa"},
                     {"origin", std::string(16, 'e')},
                     {"seq", 1},
                     {"ts", kRouteAt},
                     {"kind", "draft"},
                     {"data", "x"}};
    EXPECT_TRUE(std::holds_alternative<ChunkAdd>(log.append_chunk(std::string(64, '7'), "e", Json::array({other}))));
  });
  serve(LanStatus::on);
  Json batch = Json::array();
  // One request more than there are slots: the last is kept for the fifth try. The final digit of
  // the nonce differs, so none is a replay of another.
  for (int i = 0; i <= kLanMaxInFlight; ++i) {
    Json req{{"v", 2},         {"cert", cert2_}, {"keyVersion", 1},
             {"ts", kRouteAt}, {"cursor", 0},    {"nonce", std::string(31, 'a') + char('0' + i)}};
    batch.push_back({{"op", "request"}, {"route", "pull"}, {"priv", test::lan_hex(lan_secret(10))}, {"request", req}});
  }
  // The requests are signed beforehand in one batch, so the threads below have nothing to do but
  // post.
  const Json signed_requests = test::lan_device_batch(batch);
  test::HeldCalls sealing;
  // Set before the threads start, so that each pull stops while it seals its page.
  random_held_ = &sealing;
  std::vector<std::thread> posts;
  // Each thread writes only its own element, which needs no lock; the vector is read after the
  // joins.
  std::vector<int> statuses(kLanMaxInFlight, 0);
  for (int i = 0; i < kLanMaxInFlight; ++i)
    posts.emplace_back([&, i] { statuses[i] = post("/lan/pull", json_write(signed_requests[i])).status; });
  // Until the count is full a further request could still find a free slot, so the checks below
  // have to wait for it.
  ASSERT_TRUE(test::eventually([&] { return service_->in_flight.load() == kLanMaxInFlight; }));
  const std::vector<std::pair<const char*, Json>> fifth = {{"/lan/hello", hello_body(9)},
                                                           {"/lan/pull", signed_requests[kLanMaxInFlight]},
                                                           {"/lan/latest", device_latest('b')}};
  for (const auto& [path, body] : fifth) {
    // The pull and the latest carry valid signatures and unused nonces, so the missing slot is the
    // one thing that stops them.
    const Answer busy = post(path, json_write(body));
    EXPECT_EQ(busy.status, 503) << path;
    EXPECT_EQ(busy.body, Json({{"reason", "busy"}})) << path;
  }
  EXPECT_EQ(waiting(), 0u);
  // The handlers must be let go before the joins, or the threads would wait for ever.
  sealing.release();
  for (auto& t : posts) t.join();
  // Cleared once the pulls are answered, because sealing lives only as long as this test body.
  random_held_ = nullptr;
  EXPECT_EQ(statuses, std::vector<int>(kLanMaxInFlight, 200));
  EXPECT_EQ(service_->in_flight.load(), 0);
  EXPECT_EQ(post("/lan/hello", json_write(hello_body(9))).status, 200);
  // The same nonce was told "busy" above. It is accepted now, so a request turned away for want of
  // a slot does not use up its nonce.
  EXPECT_EQ(post("/lan/latest", json_write(device_latest('b'))).status, 200);
}

using LanRoutesUnderAttack = LanRoutes;

// Strangers on the Wi-Fi, in threads until told to stop, each from its
// own address, sending `make(i)` and counting what they were answered.
class Strangers {
 public:
  // post and make are copied into each thread, and whatever they refer to must outlive this
  // object. The threads start in the constructor's body, when the members they use already exist.
  template <class Post, class Make>
  Strangers(int count, int first_address, Post post, Make make) {
    for (int a = 0; a < count; ++a)
      threads_.emplace_back([this, a, first_address, post, make] {
        const std::string from = "127.0.0." + std::to_string(first_address + a);
        // i is counted per thread, so each stranger goes through the same series of requests from
        // its beginning.
        for (int i = 0; !stop_; ++i) {
          const auto [path, body] = make(i);
          const Answer r = post(path, body, from);
          // The lock is taken only after the answer is in, so the strangers' requests can overlap
          // on the server.
          std::lock_guard lock(mu_);
          // The key is the status and the compact body, for example 429 {"reason":"rate"}, the
          // form that expect_only compares.
          ++answers_[std::to_string(r.status) + " " + json_write(r.body)];
          ++sent_;
        }
      });
  }
  // Also ends the threads when a failed assertion leaves the test early; destroying a std::thread
  // that is still joinable would end the program.
  ~Strangers() { stop(); }
  int sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  // Each answer given with how many times.
  std::map<std::string, int> stop() {
    // The flag is set before the joins so that the loops can finish. The joinable check lets the
    // destructor call this again after a test already has.
    stop_ = true;
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    std::lock_guard lock(mu_);
    return answers_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  int sent_ = 0;
  std::map<std::string, int> answers_;
  std::vector<std::thread> threads_;
};

// The answers strangers were given are all one of these.
void expect_only(const std::map<std::string, int>& answers, const std::vector<std::string>& allowed) {
  // An allowed answer need not occur. A request that got no answer is counted under status 0 and
  // fails here as well.
  for (const auto& [answer, times] : answers)
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), answer), allowed.end()) << answer << " x" << times;
}

// What the device that read the QR sends travels in plain HTTP: strangers
// send its hello and grant poll again with fresh keys, another name, or as
// they are. None of it fills the offer or reaches the owner's list, and the
// device is approved and collects its grant while they go on.
TEST_F(LanRoutesUnderAttack, ASniffedOfferCodeNeitherFillsTheOfferNorShowsTheOwnerAnything) {
  serve(LanStatus::on);
  const std::string device = "127.0.0.20";
  const Json hello = hello_body(9, "카운터 2");
  const Json grant = grant_body(9);
  // The real device is in the offer before the strangers begin, as its hello is what they send
  // again.
  ASSERT_EQ(post("/lan/hello", json_write(hello), "kiosk.local:8790", "", device).status, 200);
  std::vector<std::string> fresh;
  // Sixteen keys that the offer has not seen, from fills 40 to 55.
  for (uint8_t k = 40; k < 56; ++k) fresh.push_back(lan_pubkey_hex(k));
  // One fewer strangers than slots: the replayed grant poll takes a slot as
  // the device's own does, so with every slot theirs the device would be
  // told "busy" however the routes are written.
  Strangers strangers(
      kLanMaxInFlight - 1, 30,
      [this](const char* path, const std::string& body, const std::string& from) {
        return post(path, body, "kiosk.local:8790", "", from);
      },
      [&](int i) -> std::pair<const char*, std::string> {
        // Fresh copies for each request, so one change does not carry over into the next and the
        // captured bodies stay as they were.
        Json h = hello, g = grant;
        // Four kinds of request in turn: i = 6 gives 6 % 4 = 2, a grant poll with the device's
        // proof and the key fresh[6]. The default case sends the poll unchanged.
        switch (i % 4) {
          case 0: h["devicePubKey"] = fresh[i % fresh.size()]; return {"/lan/hello", json_write(h)};
          case 1: h["deviceName"] = "사장님 노트북"; return {"/lan/hello", json_write(h)};
          case 2: g["devicePubKey"] = fresh[i % fresh.size()]; return {"/lan/grant", json_write(g)};
          default: return {"/lan/grant", json_write(g)};
        }
      });
  // Reads the same waiting list that the owner is shown, without going through HTTP.
  const auto owner_sees = [&] { return lan_pair_pending(*lan_handle_of(state_)); };
  // Enough requests must have been answered first, or the checks below could pass simply because
  // nothing had happened yet.
  ASSERT_TRUE(test::eventually([&] { return strangers.sent() >= 40; }));
  auto seen = owner_sees();
  // The hellos with other keys add no entry, and the one with another name does not rename the
  // device's own.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].device_pubkey, lan_pubkey_hex(9));
  EXPECT_EQ(seen[0].name, "카운터 2");
  EXPECT_EQ(post("/lan/grant", json_write(grant), "kiosk.local:8790", "", device).body, Json({{"pending", true}}));
  service_->with_offers(
      [&](PairOffers& o) { return set_pair_grant(o, lan_pubkey_hex(9), std::make_shared<const Json>(cert_)); });
  // Remembered so that the later wait asks for 40 more requests sent after the approval, when an
  // unchanged poll is answered with the grant.
  const int before = strangers.sent();
  const Answer granted = post("/lan/grant", json_write(grant), "kiosk.local:8790", "", device);
  EXPECT_EQ(granted.status, 200) << granted.body;
  EXPECT_EQ(granted.body["dataKey"], envelope_);
  // The next device that read the QR pairs in its turn.
  EXPECT_EQ(post("/lan/hello", json_write(hello_body(10, "주방")), "kiosk.local:8790", "", "127.0.0.21").status, 200);
  ASSERT_TRUE(test::eventually([&] { return strangers.sent() >= before + 40; }));
  const auto answers = strangers.stop();
  // A proof over other texts is refused; the device's own poll sent again
  // is answered as the device's; past their windows strangers are slowed.
  expect_only(answers, {R"(403 {"reason":"bad-offer"})", R"(429 {"reason":"rate"})", R"(200 {"pending":true})",
                        "200 " + json_write(granted.body)});
  seen = owner_sees();
  // Both the approved device and the next one are listed, the approved one first, and still no
  // stranger.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name, "카운터 2");
  EXPECT_TRUE(seen[0].approved);
  EXPECT_EQ(seen[1].device_pubkey, lan_pubkey_hex(10));
}

// Strangers sending a paired device's sniffed push again, as it is or with
// a fresh nonce, are refused before they take a slot: with every slot held
// they are answered for what they are while the device is told "busy", and
// with one slot left the device's pushes all find it.
TEST_F(LanRoutesUnderAttack, ReplayedPushesTakeNoSlotFromPairedPushes) {
  serve(LanStatus::on);
  test::LanDevices devices;
  // The double is given its certificate and envelope directly, so this test needs no pairing.
  const Json adopted = devices.one({{"op", "dev.adopt"},
                                    {"device", "counter"},
                                    {"priv", test::lan_hex(lan_secret(9))},
                                    {"storeKey", lan_pubkey_hex(kRouteOwner)},
                                    {"cert", cert_},
                                    {"envelope", envelope_}});
  ASSERT_EQ(adopted["keyVersion"], 1) << adopted;
  // Makes count separate pushes of one entry each, numbered from first on. The timestamp is the
  // service's fixed clock.
  auto push = [&](int first, int count) {
    Json batch = Json::array();
    for (int n = first; n < first + count; ++n) {
      char id[17];
      std::snprintf(id, sizeof id, "%016x", n);
      batch.push_back({{"op", "dev.push"},
                       {"device", "counter"},
                       {"port", server_.port()},
                       {"ts", kRouteAt},
                       {"entries", Json::array({Json{{"id", id},
                                                     {"seq", n},
                                                     {"ts", kRouteAt},
                                                     {"kind", "draft"},
                                                     {"data", Json{{"text", "주문 " + std::to_string(n)}}}}})}});
    }
    return devices.run(batch);
  };
  // The double also returns the signed request it sent, and the copies below are made from that.
  const Json sniffed = push(1, 1)[0];
  ASSERT_EQ(sniffed["status"], 200) << sniffed;
  const std::string replay = json_write(sniffed["request"]);
  // The nonce is changed without signing again, so the old signature no longer fits the request.
  Json forged_request = sniffed["request"];
  forged_request["nonce"] = std::string(32, 'f');
  const std::string forged = json_write(forged_request);
  // Sent again with its signature or its certificate broken: the
  // signatures are checked before the nonce, so each is told as what it is.
  Json broken_replay = sniffed["request"];
  broken_replay["sig"] = std::string(88, 'A');
  Json bad_cert_replay = sniffed["request"];
  bad_cert_replay["cert"]["sig"] = std::string(88, 'A');

  // With no slot free, a request that got as far as asking for one would be told "busy". The other
  // reasons below show that these are refused before that.
  service_->in_flight = kLanMaxInFlight;
  EXPECT_EQ(post("/lan/push", replay, "kiosk.local:8790", "", "127.0.0.40").body, Json({{"reason", "replay"}}));
  EXPECT_EQ(post("/lan/push", json_write(broken_replay), "kiosk.local:8790", "", "127.0.0.40").body,
            Json({{"reason", "bad-request-sig"}}));
  EXPECT_EQ(post("/lan/push", json_write(bad_cert_replay), "kiosk.local:8790", "", "127.0.0.40").body,
            Json({{"reason", "bad-cert"}}));
  EXPECT_EQ(post("/lan/push", forged, "kiosk.local:8790", "", "127.0.0.40").body,
            Json({{"reason", "bad-request-sig"}}));
  // A properly signed push with a new nonce passes the checks and only then finds no slot.
  const Json busy = push(2, 1)[0];
  EXPECT_EQ(busy["status"], 503);
  EXPECT_EQ(busy["body"], Json({{"reason", "busy"}}));
  // The refusals neither took a slot nor gave back one they never had.
  EXPECT_EQ(service_->in_flight.load(), kLanMaxInFlight);

  // Exactly one slot is left. Should a stranger hold it even briefly, one of the device's pushes
  // could be told "busy".
  service_->in_flight = kLanMaxInFlight - 1;
  Strangers strangers(
      4, 41,
      [this](const char* path, const std::string& body, const std::string& from) {
        return post(path, body, "kiosk.local:8790", "", from);
      },
      [&](int i) -> std::pair<const char*, std::string> {
        return {"/lan/push", i % 2 ? forged : replay};
      });
  ASSERT_TRUE(test::eventually([&] { return strangers.sent() >= 40; }));
  // Entries 3 to 20. Entry 1 was pushed at the start, and entry 2 was turned away.
  const Json pushed = push(3, 18);
  const auto answers = strangers.stop();
  for (const auto& p : pushed) EXPECT_EQ(p["status"], 200) << p["body"];
  EXPECT_EQ(service_->in_flight.load(), kLanMaxInFlight - 1);
  // "busy" is missing from this list on purpose: a stranger who was told so would have reached the
  // point where slots are handed out.
  expect_only(answers,
              {R"(403 {"reason":"replay"})", R"(403 {"reason":"bad-request-sig"})", R"(429 {"reason":"rate"})"});
  service_->in_flight = 0;
}

// A device of the tests: its keys from its envelope, read by the double.
struct Device {
  // fill picks the private key through lan_secret and has to belong to the device that cert was
  // issued for.
  uint8_t fill = 0;
  Json cert;
  Json keys;  // "seal", "proof", ...
  int next_nonce = 1;
  // 24 fixed hex digits for the device and a counter of 8 make 32 characters. The first call ends
  // in 00000001 and later ones count up, so one Device object does not repeat a nonce.
  std::string nonce() { return test::lan_hex(lan_secret(static_cast<uint8_t>(fill))).substr(0, 24) + [&] {
      char buf[9];
      std::snprintf(buf, sizeof buf, "%08x", next_nonce++);
      return std::string(buf);
    }(); }
};

// What a sealed chunk is tied to. Sealing and opening must use the same values, so the direction,
// the chunk and the cursor have to match the request: a push uses cursor 0, a pull the cursor it
// asked from.
Json sync_binding(const Json& cert, const std::string& direction, const std::string& chunk, int64_t cursor) {
  return Json{{"storeId", cert["storeId"]}, {"certId", device_cert_id(cert["storeId"].get<std::string>(), cert["serial"].get<int64_t>())},
              {"deviceId", cert["deviceId"]}, {"direction", direction}, {"chunkId", chunk}, {"cursor", cursor}};
}

Json draft(const Device& d, int n, const std::string& text) {
  char id[17];
  std::snprintf(id, sizeof id, "%016x", n);
  // The origin is written out here because the entries are sealed as they stand and compared
  // member for member after the pull.
  return Json{{"id", id}, {"origin", d.cert["deviceId"]}, {"seq", n}, {"ts", kRouteAt}, {"kind", "draft"},
              {"data", Json{{"text", text}}}};
}

TEST_F(LanRoutes, PushThenPullByASecondDeviceWithProofs) {
  serve(LanStatus::on);
  Device writer{9, cert_}, reader{10, cert2_};
  // The double opens each envelope with the device's private key and returns the keys for sealing
  // and for proofs.
  const Json opened = test::lan_device_batch(Json::array({
      {{"op", "open"}, {"storeKey", lan_pubkey_hex(kRouteOwner)}, {"priv", test::lan_hex(lan_secret(9))}, {"envelope", envelope_}},
      {{"op", "open"}, {"storeKey", lan_pubkey_hex(kRouteOwner)}, {"priv", test::lan_hex(lan_secret(10))}, {"envelope", envelope2_}},
  }));
  writer.keys = opened[0];
  reader.keys = opened[1];
  // Checked before use: without the sealing key the pushes below could not be built.
  ASSERT_TRUE(writer.keys.contains("seal")) << writer.keys;

  // latest: the list and the device's own envelope.
  Json latest_req{{"v", 2}, {"cert", cert_}, {"keyVersion", 0}, {"ts", kRouteAt}, {"nonce", writer.nonce()}};
  const Json latest_signed = test::lan_device_batch(Json::array({{{"op", "request"}, {"route", "latest"},
      {"priv", test::lan_hex(lan_secret(9))}, {"request", latest_req}}}))[0];
  const Answer latest = post("/lan/latest", json_write(latest_signed));
  EXPECT_EQ(latest.status, 200);
  EXPECT_EQ(latest.body, Json({{"revocationList", list_}, {"dataKey", envelope_}}));
  // The identical request a second time is refused for its nonce, although its signature is still
  // good.
  EXPECT_EQ(post("/lan/latest", json_write(latest_signed)).body, Json({{"reason", "replay"}}));

  // A push of two drafts, signed and sealed by the double.
  auto push_request = [&](Device& d, const Json& entries, int64_t count) {
    // count is passed apart from the entries so that a case can claim a wrong number. The chunk id
    // is derived from the device's id and the entry ids, and the request is signed last, when the
    // sealed part is in it.
    std::vector<std::string> ids;
    for (const auto& e : entries) ids.push_back(e["id"]);
    const std::string chunk = chunk_id(d.cert["deviceId"].get<std::string>(), ids);
    const Json sealed = test::lan_device_batch(Json::array({{{"op", "sealchunk"}, {"sealKey", d.keys["seal"]},
        {"version", 1}, {"binding", sync_binding(d.cert, "push", chunk, 0)}, {"nonce", std::string(48, 'a')},
        {"entries", entries}}}))[0];
    Json req{{"v", 2}, {"cert", d.cert}, {"keyVersion", 1}, {"ts", kRouteAt}, {"nonce", d.nonce()},
             {"chunkId", chunk}, {"count", count}, {"sealed", sealed}};
    return test::lan_device_batch(Json::array({{{"op", "request"}, {"route", "push"},
        {"priv", test::lan_hex(lan_secret(d.fill))}, {"request", req}}}))[0];
  };
  const Json entries = Json::array({draft(writer, 1, "아메리카노 2"), draft(writer, 2, "라떼")});
  const Json push = push_request(writer, entries, 2);
  const Answer pushed = post("/lan/push", json_write(push));
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  // The double computes the proof from its own proof key, the request's nonce, the chunk id and
  // the count. An equal proof shows that the server holds the same session key and is answering
  // this very push.
  const Json proof_check = test::lan_device_batch(Json::array({{{"op", "proof"}, {"proofKey", writer.keys["proof"]},
      {"direction", "push"}, {"version", 1}, {"storeId", route_store()}, {"certId", device_cert_id(route_store(), 1)},
      {"deviceId", cert_["deviceId"]}, {"nonce", push["nonce"]}, {"details", Json::array({push["chunkId"], 2})}}}));
  EXPECT_EQ(pushed.body, Json({{"chunkId", push["chunkId"]}, {"count", 2}, {"duplicate", false},
                               {"proof", proof_check[0]["proof"]}}));
  // The same entries under a new nonce: this is a duplicate chunk, not a replay, and is told apart
  // by 409.
  const Answer again = post("/lan/push", json_write(push_request(writer, entries, 2)));
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body["duplicate"], true);
  struct Case {
    const char* name;
    Json request;
    int status;
    const char* reason;
  };
  // The requests are built and signed here, each with its own nonce, so each refusal comes from
  // the content. The first claims 2 entries but seals 1.
  const std::vector<Case> refusals = {
      {"count differs", push_request(writer, Json::array({draft(writer, 3, "a")}), 2), 400, "chunk-mismatch"},
      {"another origin", push_request(writer, Json::array({[&] { Json e = draft(writer, 4, "b"); e["origin"] = std::string(16, 'e'); return e; }()}), 1), 403, "bad-origin"},
      {"kind without scope", push_request(writer, Json::array({[&] { Json e = draft(writer, 5, "c"); e["kind"] = "order"; return e; }()}), 1), 403, "kind-scope"},
      {"replica pushing", push_request(reader, Json::array({draft(reader, 6, "d")}), 1), 403, "scope"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    const Answer a = post("/lan/push", json_write(c.request));
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, Json({{"reason", c.reason}}));
  }
  // The same id with other content: 422, and again 422 (its nonce was not kept).
  const Json conflicting = push_request(writer, Json::array({draft(writer, 1, "에스프레소")}), 1);
  for (int i = 0; i < 2; ++i) {
    const Answer a = post("/lan/push", json_write(conflicting));
    EXPECT_EQ(a.status, 422);
    EXPECT_EQ(a.body, Json({{"reason", "conflict"}, {"conflicts", Json::array({"0000000000000001"})}}));
  }

  // The second device pulls what the first pushed, and opens it.
  auto pull_request = [&](Device& d, int64_t cursor) {
    Json req{{"v", 2}, {"cert", d.cert}, {"keyVersion", 1}, {"ts", kRouteAt}, {"nonce", d.nonce()}, {"cursor", cursor}};
    return test::lan_device_batch(Json::array({{{"op", "request"}, {"route", "pull"},
        {"priv", test::lan_hex(lan_secret(d.fill))}, {"request", req}}}))[0];
  };
  const Json pull = pull_request(reader, 0);
  const Answer page = post("/lan/pull", json_write(pull));
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.body["from"], 0);
  // Two entries, so none of the refused pushes reached the journal.
  EXPECT_EQ(page.body["next"], 2);
  EXPECT_EQ(page.body["more"], false);
  std::vector<std::string> page_members;
  for (auto it = page.body.begin(); it != page.body.end(); ++it) page_members.push_back(it.key());
  // The order of the members is compared too, as they are read in the order in which they were
  // written.
  EXPECT_EQ(page_members, (std::vector<std::string>{"from", "next", "more", "chunkId", "sealed", "proof"}));
  // Opening needs the binding for the direction "pull" with the reader's own certificate and
  // cursor, not the one the writer sealed under: the server has sealed the entries anew for this
  // device.
  const Json read = test::lan_device_batch(Json::array({{{"op", "openchunk"}, {"sealKey", reader.keys["seal"]},
      {"version", 1}, {"binding", sync_binding(cert2_, "pull", page.body["chunkId"], 0)}, {"sealed", page.body["sealed"]}}}));
  EXPECT_EQ(read[0], Json({{"entries", entries}}));
  EXPECT_EQ(post("/lan/pull", json_write(pull)).body, Json({{"reason", "replay"}}));
  // The writer's own entries are passed over; the end is an empty page.
  const Answer own = post("/lan/pull", json_write(pull_request(writer, 0)));
  // The cursor moves past the device's own entries, so it need not ask for them again.
  EXPECT_EQ(own.body["next"], 2);
  EXPECT_EQ(own.body["sealed"], Json());
  // The journal ends at 2, so 3 is a place it has not reached, and this is refused rather than
  // answered with an empty page.
  const Answer beyond = post("/lan/pull", json_write(pull_request(reader, 3)));
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(beyond.body, Json({{"reason", "cursor"}}));
}

// An entry of another device whose compact text is `bytes` long.
Json sized_entry(int n, const std::string& kind, size_t bytes) {
  char id[17];
  std::snprintf(id, sizeof id, "%016x", n);
  Json e{{"id", id}, {"origin", std::string(16, 'e')}, {"seq", n}, {"ts", kRouteAt}, {"kind", kind}, {"data", ""}};
  // Measured with empty data; each x then adds one byte, since it needs no escaping. If bytes is
  // not above this size the entry keeps the bare size.
  const size_t bare = json_write(e).size();
  if (bytes > bare) e["data"] = std::string(bytes - bare, 'x');
  return e;
}

TEST_F(LanRoutes, PullPagesStopAtFiftyEntriesAndTheirSizeAndFollowTheScopes) {
  Json journal = Json::array();
  // The journal starts empty, so an entry's number is also its position, which the cursors below
  // count in.
  for (int n = 0; n < 120; ++n) journal.push_back(sized_entry(n, "draft", 120));
  // 65534 bytes and the two brackets of an array make 65536, exactly 64 KiB; the next entry, one
  // byte longer, would make 65537.
  journal.push_back(sized_entry(120, "draft", 65534));  // alone in its page
  journal.push_back(sized_entry(121, "draft", 65535));  // never sent
  // Two entries of 40000 bytes come to more than 64 KiB together, so they cannot share a page.
  journal.push_back(sized_entry(122, "draft", 40000));
  journal.push_back(sized_entry(123, "draft", 40000));
  // One entry per kind: draft is 124, ticket-check 125, key-request 126, notice-write 127 and
  // order 128.
  int n = 124;
  for (const char* kind : {"draft", "ticket-check", "key-request", "notice-write", "order"})
    journal.push_back(sized_entry(n++, kind, 150));
  service_->with_journal([&](LanLog& log, const std::string&) {
    EXPECT_TRUE(std::holds_alternative<ChunkAdd>(log.append_chunk(std::string(64, '7'), "e", journal)));
  });
  serve(LanStatus::on);
  test::LanDevices devices;
  for (uint8_t fill : {10, 11}) {
    const Json adopted = devices.one({{"op", "dev.adopt"},
                                      {"device", std::to_string(fill)},
                                      {"priv", test::lan_hex(lan_secret(fill))},
                                      {"storeKey", lan_pubkey_hex(kRouteOwner)},
                                      {"cert", certs_[fill]},
                                      {"envelope", envelopes_[fill]}});
    ASSERT_EQ(adopted["keyVersion"], 1) << adopted;
  }
  // next is the cursor to ask from next time, which can lie beyond the last entry sent when
  // entries were passed over.
  struct Case {
    uint8_t device;
    int64_t cursor, next;
    bool more;
    std::vector<int> ids;  // the page's entries, by number
  };
  // Half open: range(0, 50) gives 0 to 49.
  const auto range = [](int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
  };
  // The first two pages end at 50 entries. The third ends after 20, because entry 120 would take
  // it over the size. Entry 128, the order, is missing for both devices, yet next still moves past
  // it to 129.
  const std::vector<Case> cases = {
      {10, 0, 50, true, range(0, 50)},
      {10, 50, 100, true, range(50, 100)},
      {10, 100, 120, true, range(100, 120)},
      {10, 120, 122, true, {120}},  // 121 passed over (and said), 122 waits
      {10, 122, 123, true, {122}},  // 123 waits for its own page
      {10, 123, 129, false, {123, 124, 125, 126, 127}},
      {11, 124, 129, false, {127}},  // "read" reads the notices only
      {11, 129, 129, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.device) + " from " + std::to_string(c.cursor));
    // Only the page that passes over entry 121 is expected to log it. The capture is ended before
    // the assertions below, which could leave the test while it is still on.
    if (c.cursor == 120) testing::internal::CaptureStderr();
    const Json page = devices.one({{"op", "dev.pull"},
                                   {"device", std::to_string(c.device)},
                                   {"port", server_.port()},
                                   {"cursor", c.cursor},
                                   {"ts", kRouteAt}});
    if (c.cursor == 120) {
      EXPECT_NE(
          testing::internal::GetCapturedStderr().find("[lan] 64KiB 를 넘는 저장 항목을 건너뜀: 위치 121, 65535바이트"),
          std::string::npos);
    }
    ASSERT_EQ(page["status"], 200) << page["body"];
    EXPECT_EQ(page["body"]["from"], c.cursor);
    EXPECT_EQ(page["body"]["next"], c.next);
    EXPECT_EQ(page["body"]["more"], c.more);
    EXPECT_EQ(page["proofValid"], true);
    EXPECT_EQ(page["pageIdValid"], true);
    std::vector<int> got;
    // An empty page has no array of entries, so an empty one is put in its place for the loop.
    for (const auto& e : page["entries"].is_array() ? page["entries"] : Json::array())
      got.push_back(std::stoi(e["id"].get<std::string>(), nullptr, 16));
    EXPECT_EQ(got, c.ids);
    // With nothing to send there is no sealed part at all, rather than a sealed empty list.
    if (c.ids.empty()) {
      EXPECT_EQ(page["body"]["sealed"], nullptr);
    }
  }
}

}  // namespace
}  // namespace qs::lan_sync
