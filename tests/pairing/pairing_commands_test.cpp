/*
 * Drives the pairing commands by name and JSON payload through one shell, and checks the answers,
 * the files under the data home and the messages left on the local relay. The commands of a test
 * share one desk state, so their order matters: a QR must be shown before a phone can say hello, a
 * hello must be pending before it can be approved, and only an approved phone has a channel for
 * requests and unpairing. Phone messages reach the desk either straight through its event handler
 * or by way of the local relay. What the desk answers is read back from the relay by room.
 */
#include "pairing/pairing_commands.h"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "crypto/ec.h"
#include "nostr/relay_store.h"
#include "pairing/desk_access.h"
#include "pairing/desk_host.h"
#include "pairing/offer_keys.h"
#include "pairing/peer_sealing.h"
#include "pairing/wire_rules.h"
#include "platform/process.h"
#include "shop_server/device_roles.h"
#include "shop_server/server_start.h"
#include "support/data_home_test.h"
#include "support/phone_double.h"
#include "support/sim_node.h"
#include "support/waiting.h"

namespace qs::pairing {
namespace {

// The mask drops the file type bits, so a folder stored as 040700 compares equal to 0700. The
// struct starts zeroed, so a path that cannot be looked up gives mode 0 and fails the comparisons
// rather than yielding leftover bytes.
unsigned file_mode(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

std::map<std::string, std::string> offer_fields(const std::string& text) {
  std::map<std::string, std::string> out;
  const auto query = text.substr(text.find('?') + 1);
  size_t start = 0;
  // The last part has no '&' behind it, so min turns the failed search into the query's size;
  // start then becomes size + 1 and the loop ends. With '<' in place of '<=' an empty last part
  // would be skipped.
  while (start <= query.size()) {
    const auto end = std::min(query.find('&', start), query.size());
    const auto part = query.substr(start, end - start);
    out[part.substr(0, part.find('='))] = part.substr(part.find('=') + 1);
    start = end + 1;
  }
  return out;
}


// The desk state outlives a single test, so it is reset on both sides: a test neither starts with
// another's pairing nor leaves its own behind. The shell is a member and is therefore built anew
// for each test.
class PairingCommands : public test::DataHomeTest {
 protected:
  void SetUp() override { reset_desk_state_for_tests(); }
  void TearDown() override { reset_desk_state_for_tests(); }
  // Commands without arguments still receive a JSON object, the default "{}". The caller reads the
  // answer's value on success and its error text on refusal.
  InvokeAnswer run(std::string_view command, std::string_view payload = "{}") { return shell_.run(command, payload); }
  test::SubsystemShell shell_{pairing_subsystem()};
};

// Before any pairing the commands fall into two groups. Reading the state and withdrawing
// something succeed, with empty lists or null, while opening a request or approving a phone needs
// a desk state and is refused.
TEST_F(PairingCommands, NeverPairedAnswersEmptyAndCreatesNothing) {
  ASSERT_TRUE(shell_.problems().empty());
  auto state = run("pairing_state");
  ASSERT_FALSE(state.is_error()) << state.error;
  EXPECT_EQ(json_write(state.value), R"({"ready":false,"server_running":false,"devices":[],"requests":[]})");
  EXPECT_EQ(json_write(run("pairing_waiting").value), R"({"requests":0,"pending":false,"guestqr":[]})");
  EXPECT_EQ(run("pairing_request_open", R"({"id":"x"})").error, "연결 기능이 켜져 있지 않아요.");
  auto approve = run("pairing_approve", R"({"view":true,"request":true,"money":"phone","dailyLimitRvn":5})");
  EXPECT_EQ(approve.error, "연결 기능이 켜져 있지 않아요.");
  // Only the first element spells out std::pair; the braced ones after it cannot be deduced alone
  // and take their type from it.
  for (auto [command, payload] : {std::pair{"pairing_reject", "{}"}, {"pairing_unpair", R"({"sign":"ab"})"},
                                  {"pairing_set_public_backup", R"({"on":true})"}, {"pairing_cancel_qr", "{}"},
                                  {"pairing_request_decline", R"({"id":"x"})"}, {"pairing_request_done", R"({"id":"x"})"}}) {
    auto a = run(command, payload);
    EXPECT_FALSE(a.is_error()) << command << a.error;
    EXPECT_TRUE(a.value.is_null()) << command;
  }
  // Checked last, because it speaks for every command above: none of them may create the folder as
  // a side effect.
  EXPECT_FALSE(exists("pairing"));
}

// No QR was shown here, so no approval can succeed, and the error that comes back tells which
// check ran first.
TEST_F(PairingCommands, ArgumentChecks) {
  // A fraction is refused as an offset, while an explicit null is accepted.
  EXPECT_TRUE(run("pairing_state", R"({"tzOffsetMin":1.5})").is_error());
  EXPECT_FALSE(run("pairing_state", R"({"tzOffsetMin":null})").is_error());
  struct Case {
    const char* payload;
    const char* error;
  };
  // The checks run in the order money, limit, desk state. Money "x" with limit 5000 breaks two
  // rules and reports the money one; 1001 is just over the limit; 1000 passes both and only then
  // meets the missing desk state. The money word is matched exactly, so a capital letter or a
  // trailing space is enough to refuse it.
  const Case cases[] = {
      {R"({"view":true,"request":true,"money":"Phone","dailyLimitRvn":5})", "돈이 나가는 일의 방식을 다시 골라 주세요."},
      {R"({"view":true,"request":true,"money":"desktop ","dailyLimitRvn":5})", "돈이 나가는 일의 방식을 다시 골라 주세요."},
      {R"({"view":true,"request":true,"money":"x","dailyLimitRvn":5000})", "돈이 나가는 일의 방식을 다시 골라 주세요."},
      {R"({"view":true,"request":true,"money":"phone","dailyLimitRvn":1001})", "하루 한도가 너무 커요."},
      {R"({"view":true,"request":true,"money":"phone","dailyLimitRvn":1000})", "연결 기능이 켜져 있지 않아요."},
  };
  for (const auto& c : cases) EXPECT_EQ(run("pairing_approve", c.payload).error, c.error) << c.payload;
  EXPECT_TRUE(run("pairing_approve", R"({"view":true,"request":true,"money":"phone","dailyLimitRvn":-1})").is_error());
  // 64 capital letters have the right length but the wrong case, and 63 small ones are a digit
  // short. The shape is checked before the desk state is looked at, since the same call without a
  // txid answers null when nothing was ever paired.
  EXPECT_EQ(run("pairing_request_done", R"({"id":"x","txid":")" + std::string(64, 'A') + "\"}").error,
            "거래 번호 모양이 아니에요.");
  EXPECT_EQ(run("pairing_request_done", R"({"id":"x","txid":")" + std::string(63, 'a') + "\"}").error,
            "거래 번호 모양이 아니에요.");
}

// Here the test plays the phone itself, with the desk's own crypto functions, and hands its events
// directly to the desk's handler. The stages build on each other: the keys from the offer open the
// hello room, and the keys agreed in the hello open the channel used to the end.
TEST_F(PairingCommands, PairOverTheLocalRelayThenSettleARequest) {
  // The QR: the pairing folder is made owner-only with the desk keys.
  auto shown = run("pairing_show_qr");
  ASSERT_FALSE(shown.is_error()) << shown.error;
  EXPECT_EQ(file_mode(path("pairing")), 0700u);
  EXPECT_EQ(file_mode(path("pairing/device.json")), 0600u);
  EXPECT_TRUE(shown.value["lan"].is_null());
  EXPECT_EQ(shown.value["outside"], false);
  EXPECT_EQ(shown.value["desk_name"], "Quillstone Desktop");
  // The offer is read from the drawn SVG, not from a field of the answer, so an unreadable or
  // wrong drawing fails here.
  const std::string offer_text = test::scan_qr(shown.value["svg"].get<std::string>(), home_.path());
  ASSERT_TRUE(offer_text.starts_with("quillstone://pair?v=1&s=")) << offer_text;
  auto offer = offer_fields(offer_text);
  // The expiry is in seconds in both the offer and the answer, while the state further down gives
  // it in milliseconds, hence the factor 1000 there.
  EXPECT_EQ(offer["e"], std::to_string(shown.value["expires_at"].get<int64_t>()));
  EXPECT_EQ(offer["n"], "Quillstone%20Desktop");
  EXPECT_EQ(shown.value["fingerprint"], *pairing_fingerprint(offer["s"], offer["x"]));
  // The offset handed in here is kept: after the approval it is looked for in settings.json.
  auto state = run("pairing_state", R"({"tzOffsetMin":-720})");
  EXPECT_EQ(state.value["qr_live_until"], shown.value["expires_at"].get<int64_t>() * 1000);

  // The phone scans it and says hello on the pairing room.
  SecretKey phone_sk, phone_dh_sk = random_secret<32>();
  // A secp256k1 secret must be above zero and below the group order, which random bytes can miss,
  // so they are drawn again until they fit. The X25519 secret needs no such loop, because any 32
  // bytes will do.
  do phone_sk = random_secret<32>();
  while (!ec_seckey_valid(phone_sk));
  const std::string phone_sign = lower_hex_of(*schnorr_pubkey(phone_sk.view()));
  const std::string phone_dh = lower_hex_of(x25519_public(phone_dh_sk.view()));
  // The offer's "c" is the hex of 16 bytes. It yields the hello room here and goes into the
  // channel keys below, so a phone that did not read the QR can derive neither.
  Secret<16> secret(FixedView<16>(hex_decode(offer["c"])->data(), 16));
  const RoomKey hello_room = pairing_hello_keys(secret.view());
  // One time serves as the timestamp in the messages and as the handler's clock, so their age is
  // exactly zero however slowly the test runs.
  const int64_t now = pairing_now_ms();
  const Json hello{{"v", 1},          {"t", "hello"},  {"phone_sign", phone_sign}, {"phone_dh", phone_dh},
                   {"name", "민수 폰"}, {"want", Json::array({"view", "request"})}, {"ts", now}};
  const Json hello_event = channel_event_json(*seal_channel_event(hello_room, {phone_sign, phone_sk}, hello, now));
  EXPECT_TRUE(relay_room_accepted(hello_room.room));
  // IfOpen does not create a state, so the true in the result shows that the handler ran on the
  // one the QR command opened.
  ASSERT_TRUE(*with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) { handle_phone_channel_event(s, hello_event, now); }));

  // The phone combines its own secret with the desk's public key, and the desk does the reverse
  // with the key from the hello. The four public keys go in with the desk's pair first; another
  // order would give other keys.
  const auto shared = x25519_shared_hex(phone_dh_sk.view(), offer["x"]);
  const auto keys = channel_keys_from_shared(*shared, secret.view(), {offer["s"], offer["x"], phone_sign, phone_dh});
  state = run("pairing_state");
  ASSERT_TRUE(state.value["pending"].is_object()) << json_write(state.value);
  EXPECT_EQ(state.value["pending"]["name"], "민수 폰");
  // The short code comes from the derived keys, so equal codes show that both sides reached the
  // same result without exchanging it.
  EXPECT_EQ(state.value["pending"]["sas"], keys->sas);
  EXPECT_EQ(state.value["pending"]["fingerprint"], *pairing_fingerprint(phone_sign, phone_dh));
  EXPECT_TRUE(state.value["qr_live_until"].is_null());  // used by the hello
  EXPECT_EQ(run("pairing_waiting").value["pending"], true);

  // The owner allows it; the phone opens the accept from the local relay.
  auto approved = run("pairing_approve", R"({"view":true,"request":true,"money":"phone","dailyLimitRvn":10})");
  ASSERT_FALSE(approved.is_error()) << approved.error;
  EXPECT_EQ(approved.value["name"], "민수 폰");
  // Approving uses up the pending phone, so the same call a second time finds nobody waiting.
  EXPECT_EQ(run("pairing_approve", R"({"view":true,"request":true,"money":"phone","dailyLimitRvn":10})").error,
            "기다리는 연결 요청이 없어요. 새 QR 로 다시 연결해 주세요.");
  // From here on messages travel in the agreed room under the agreed key, no longer in the hello
  // room.
  const RoomKey channel{keys->room, keys->key};
  auto on_channel = test::relay_events_for(channel.room);
  ASSERT_EQ(on_channel.size(), 1u);
  auto accept = open_channel_event(channel, on_channel[0]);
  ASSERT_TRUE(accept.ok());
  EXPECT_EQ(accept->message["t"], "accept");
  EXPECT_EQ(json_write(accept->message["perms"]), R"({"view":true,"request":true,"money":"phone","daily_limit_rvn":10})");
  // The accept is signed with the key the QR carried, which lets the phone tell that it comes from
  // the desk it scanned.
  EXPECT_EQ(accept->event.pubkey, offer["s"]);
  EXPECT_EQ(file_mode(path("pairing/peers.json")), 0600u);
  state = run("pairing_state");
  ASSERT_EQ(state.value["devices"].size(), 1u);
  // Nothing has been spent yet, so the whole limit of 10 is left.
  EXPECT_EQ(state.value["devices"][0]["limit_left_rvn"], 10.0);
  EXPECT_TRUE(content("pairing/settings.json").find("\"tz_offset_min\":-720") != std::string::npos);

  // A certificate request waits for the owner, who opens and settles it.
  const std::string req_id = new_message_id();
  const Json req{{"v", 1}, {"t", "req.cert"}, {"id", req_id}, {"seq", 1}, {"ts", now}, {"body", Json{{"asset", "SHOP"}}}};
  const Json req_event = channel_event_json(*seal_channel_event(channel, {phone_sign, phone_sk}, req, now));
  DeskActions actions;
  // The handler only returns its actions, so the loop below must carry out the sends by hand.
  // Without it the "desktop_confirm" message would never reach the relay, and the count of three
  // further down would be two.
  ASSERT_TRUE(*with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) { actions = handle_phone_channel_event(s, req_event, now); }));
  for (const auto& a : actions)  // what the action runner publishes
    if (const auto* send = std::get_if<SendAction>(&a))
      nostr::relay_store_event(std::make_shared<const Json>(channel_event_json(send->event)));
  EXPECT_EQ(json_write(run("pairing_waiting").value), R"({"requests":1,"pending":false,"guestqr":[]})");
  auto opened = run("pairing_request_open", R"({"id":")" + req_id + "\"}");
  ASSERT_FALSE(opened.is_error()) << opened.error;
  EXPECT_EQ(json_write(opened.value), R"({"id":")" + req_id + R"(","t":"req.cert","body":{"asset":"SHOP"},"peer_name":"민수 폰"})");
  // Opening does not settle a request, so it may be opened again until it is marked done.
  EXPECT_FALSE(run("pairing_request_open", R"({"id":")" + req_id + "\"}").is_error());
  EXPECT_TRUE(run("pairing_request_done", R"({"id":")" + req_id + "\"}").value.is_null());
  // A settled request and an unknown id are refused with different texts, so the owner can tell
  // them apart.
  EXPECT_EQ(run("pairing_request_open", R"({"id":")" + req_id + "\"}").error, "이미 처리한 요청이에요.");
  EXPECT_EQ(run("pairing_request_open", R"({"id":"nope"})").error, "그 요청을 찾지 못했어요.");
  on_channel = test::relay_events_for(channel.room);
  // The phone's request is not among the three, because it went straight to the handler and was
  // never stored on the relay.
  ASSERT_EQ(on_channel.size(), 3u);  // accept, "desktop_confirm", "done"
  auto done = open_channel_event(channel, on_channel[2]);
  EXPECT_EQ(json_write(done->message["body"]), R"({"re":")" + req_id + R"(","status":"done"})");
  state = run("pairing_state");
  ASSERT_EQ(state.value["recent"].size(), 1u);
  EXPECT_EQ(state.value["recent"][0]["status"], "done");

  // Unpairing tells the phone and retires its room for a day.
  EXPECT_TRUE(run("pairing_unpair", R"({"sign":")" + phone_sign + "\"}").value.is_null());
  on_channel = test::relay_events_for(channel.room);
  ASSERT_EQ(on_channel.size(), 4u);
  EXPECT_EQ(open_channel_event(channel, on_channel[3])->message["t"], "unpair");
  EXPECT_TRUE(run("pairing_state").value["devices"].empty());
  // The room has to stay accepted after the device is gone from the list, or the phone could not
  // fetch the notice just left there.
  EXPECT_TRUE(relay_room_accepted(channel.room));
}


// The phone double scans the QR, says hello through the local relay,
// reads the accept, pings and reads the pong and the unpairing: both
// sides agree on every key, code and sealed byte.
TEST_F(PairingCommands, AnIndependentPhonePairsThroughTheLocalRelay) {
  // Installing the subsystem must leave a starter for the pairing channel in the server's slots.
  // This test depends on the desk picking events up from the relay by itself, where the previous
  // one called the handler.
  pairing_subsystem().install();
  EXPECT_TRUE(shop_server::server_start_slots().start_pairing_channel);
  auto shown = run("pairing_show_qr");
  ASSERT_FALSE(shown.is_error()) << shown.error;
  const std::string offer_text = test::scan_qr(shown.value["svg"].get<std::string>(), home_.path());
  // Each call of the phone double is given this file, and nothing else carries the phone's keys
  // from the hello to the later "open" and "say" calls.
  const std::string phone_file = path("phone.json").string();
  const Json hello = test::phone_double({"hello", "-s", phone_file, offer_text, "민지 폰", "money", "view"});
  ASSERT_TRUE(hello.is_object());
  EXPECT_EQ(hello["desk_name"], "Quillstone Desktop");
  test::post_on_local_relay(hello["event"]);
  // The desk handles a posted event in its own time, so the state is polled. The assert on a fresh
  // answer below decides whether the hello arrived.
  test::wait_until([&] { return run("pairing_state").value["pending"].is_object(); });
  const Json pending = run("pairing_state").value["pending"];
  ASSERT_TRUE(pending.is_object());
  EXPECT_EQ(pending["name"], "민지 폰");
  EXPECT_EQ(pending["sas"], hello["sas"]);
  EXPECT_EQ(pending["fingerprint"], hello["fingerprint"]);
  EXPECT_EQ(json_write(pending["want"]), R"(["money","view"])");

  // The owner's choice differs from the phone's wish on purpose: the phone asked for "money" and
  // "view", and the accept must carry the permissions granted here. A limit of 0 is allowed.
  ASSERT_FALSE(run("pairing_approve", R"({"view":true,"request":false,"money":"desktop","dailyLimitRvn":0})").is_error());
  const std::string room = hello["room"];
  auto on_channel = test::relay_events_for(room);
  ASSERT_EQ(on_channel.size(), 1u);
  const Json accept = test::phone_double({"open", "-s", phone_file, json_write(on_channel[0])})["message"];
  EXPECT_EQ(accept["t"], "accept");
  EXPECT_EQ(accept["desk_name"], "Quillstone Desktop");
  EXPECT_EQ(json_write(accept["perms"]), R"({"view":true,"request":false,"money":"desktop","daily_limit_rvn":0})");

  test::post_on_local_relay(test::phone_double({"say", "-s", phone_file, "ping", "{}"})["event"]);
  // The relay also keeps the phone's own ping in this room, so two events would mean that the pong
  // is still missing.
  test::wait_until([&] { return test::relay_events_for(room).size() >= 3; });
  on_channel = test::relay_events_for(room);
  ASSERT_EQ(on_channel.size(), 3u);  // the accept, the ping, the pong
  EXPECT_EQ(test::phone_double({"open", "-s", phone_file, json_write(on_channel[2])})["message"]["t"], "pong");

  EXPECT_TRUE(run("pairing_unpair", R"({"sign":")" + hello["sign"].get<std::string>() + "\"}").value.is_null());
  on_channel = test::relay_events_for(room);
  ASSERT_EQ(on_channel.size(), 4u);
  EXPECT_EQ(test::phone_double({"open", "-s", phone_file, json_write(on_channel[3])})["message"]["t"], "unpair");
}

// Runs without the desk fixture, so a failure here points at the phone double itself rather than
// at the pairing it takes part in.
TEST(PhoneDouble, ItsPrimitivesKeepTheirPublishedVectors) {
  EXPECT_EQ(test::phone_double({"selftest"})["ok"], true);
}

}  // namespace
}  // namespace qs::pairing

namespace qs::pairing {
namespace {

TEST_F(PairingCommands, RoleCatalogueAndLimits) {
  auto all = run("role_catalogue");
  ASSERT_EQ(all.value.size(), 4u);
  int dangerous = 0;
  // Each flag adds 0 or 1, so the sum counts the roles marked dangerous. The single one is the
  // owner, whose card below has the flag set.
  for (const auto& e : all.value) dangerous += e["danger"].get<bool>();
  EXPECT_EQ(dangerous, 1);
  EXPECT_EQ(json_write(run("role_catalogue").value), json_write(all.value));
  EXPECT_EQ(json_write(run("role_limits", R"({"role":"owner"})").value),
            R"({"id":"owner","name":"사장","can":["주문·메뉴·회원 전부","지갑과 송금","자산 발행·판매","설정"],)"
            R"("cannot":[],"where":"사장님 폰. 이 QR만 다른 사람에게 보이지 마세요.","danger":true})");
  EXPECT_EQ(run("role_limits", R"({"role":"customer"})").value["where"], "카운터에 붙이는 QR. 아무나 찍어도 됩니다.");
  EXPECT_EQ(run("role_limits", R"({"role":"scanner"})").value["cannot"][2], "그 밖의 모든 것");
  // The staff's phones reach the refund route: the card says they refund
  // within the limits and names only what is past them as out of reach.
  ASSERT_TRUE(shop_server::device_role_allows_path("staff", "/api/staff/refund"));
  const Json staff = run("role_limits", R"({"role":"staff"})").value;
  // Finds the words anywhere within a line, so a card may phrase the rest freely. An empty list
  // gives false.
  const auto says = [](const Json& list, std::string_view words) {
    for (const Json& line : list)
      if (line.get<std::string>().find(words) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(says(staff["can"], "한도 안의 환불")) << json_write(staff);
  EXPECT_TRUE(says(staff["cannot"], "한도를 넘는 환불")) << json_write(staff);
  // A line that lumps refunds together with transfers as out of reach would contradict the refund
  // within limits promised under "can".
  EXPECT_FALSE(says(staff["cannot"], "송금·환불")) << json_write(staff);
  // Role names are matched exactly. An unknown one gives an empty object and no error, while a
  // role that is not text is refused outright.
  for (const char* role : {"Owner", " owner", ""})
    EXPECT_EQ(json_write(run("role_limits", std::string(R"({"role":")") + role + "\"}").value), "{}") << role;
  EXPECT_TRUE(run("role_limits", R"({"role":5})").is_error());
}

}  // namespace
}  // namespace qs::pairing
