/*
 * Plays phones against the desk's event handler with real keys and real sealing. A test seals a
 * message into an event, passes it to handle_phone_channel_event with a chosen time, then checks
 * the returned actions, the changed state and the counters of dropped events. The fixture starts
 * with an open offer; tests about paired phones call pair() first, which gives both sides the same
 * channel, and drop the offer. State carries over between the calls of one test, so their order
 * and times matter. The last two tests check the trimming of request bodies and reply lists alone.
 */
#include "pairing/desk_host.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "crypto/ec.h"
#include "pairing/channel_messages.h"
#include "pairing/offer_keys.h"
#include "pairing/peer_sealing.h"
#include "pairing/request_filters.h"
#include "pairing/wire_rules.h"

namespace qs::pairing {
namespace {

constexpr int64_t kQrShown = 1'700'000'000'000;  // a whole second
constexpr int64_t kQrLive = kQrShown + 120'000;
const std::string kPayTo = "RXissueAssetXXXXXXXXXXXXXXaMgbW9";

// The phone's side, built from the protocol's parts.
struct Phone {
  Phone() {
    // Not every 32-byte value is a valid signing key: zero and values at or above the curve order
    // are not. Hence the retry, which also lets the next line dereference the public key
    // unchecked. X25519 takes any 32 bytes, so the second key needs no loop.
    do sign_sk = random_secret<32>();
    while (!ec_seckey_valid(sign_sk));
    sign = lower_hex_of(*schnorr_pubkey(sign_sk.view()));
    dh_sk = random_secret<32>();
    dh = lower_hex_of(x25519_public(dh_sk.view()));
  }
  EventSigner signer() const { return {sign, sign_sk}; }
  SecretKey sign_sk, dh_sk;
  std::string sign, dh;
  // Empty until pair() fills it; message() seals with it, so pair() has to come first.
  RoomKey channel;
  std::string sas;
  // The last number used. message() increments before sending, so the first message carries 1.
  int64_t seq = 0;
};

struct DeskHost : ::testing::Test {
  DeskHost() {
    state.keys = *create_device_keys();
    // A fixed secret, bytes 0xA0 to 0xAF, set before offer() derives the room and key from it.
    for (int i = 0; i < 16; ++i) secret[i] = static_cast<uint8_t>(0xA0 + i);
    offer();
  }

  void offer() {
    // hello_event() makes the same derivation from the same secret, which is how a hello reaches
    // this offer's room and opens with its key.
    auto keys = pairing_hello_keys(secret.view());
    PendingPairing p;
    p.room = keys.room;
    p.hello_key = keys.key;
    p.secret = secret;
    p.qr_live_until = kQrLive;
    state.pending = std::move(p);
  }

  Json hello_event(const Phone& phone, int64_t at, std::string name = "민수 폰") {
    // The named signing key is the one that seals the event, as the desk requires. One time serves
    // as both the message's ts and the sealing time.
    const Json hello{{"v", 1},        {"t", "hello"},        {"phone_sign", phone.sign}, {"phone_dh", phone.dh},
                     {"name", name},  {"want", Json::array({"view"})}, {"ts", at}};
    auto keys = pairing_hello_keys(secret.view());
    return channel_event_json(*seal_channel_event(keys, phone.signer(), hello, at));
  }

  // The phone's own derivation, then the desk's record of it.
  void pair(Phone& phone, Json perms = Json{{"view", true}, {"request", true}, {"money", "phone"}, {"daily_limit_rvn", 10}}) {
    // The phone's secret with the desk's public key gives the same value as the desk's secret with
    // the phone's public key, so the phone's half alone is enough here.
    auto shared = x25519_shared_hex(phone.dh_sk.view(), desk_dh_hex(state.keys));
    const std::string ds = desk_sign_hex(state.keys), dd = desk_dh_hex(state.keys);
    // The four public keys go in as desk sign, desk dh, phone sign, phone dh. The hello test
    // compares the outcome with what the handler derived, so a swapped pair would show there.
    auto keys = channel_keys_from_shared(*shared, secret.view(), {ds, dd, phone.sign, phone.dh});
    phone.channel = RoomKey{keys->room, keys->key};
    phone.sas = keys->sas;
    Peer peer;
    peer.sign = phone.sign;
    peer.dh = phone.dh;
    peer.name = "폰";
    peer.ch_key = lower_hex_of(keys->key);
    peer.ch_room = keys->room;
    peer.perms = *read_text<Perms>(json_write(perms));
    // Number 1 counts as spent on the accept, so the desk's first reply carries 2.
    peer.tx_seq = 1;
    state.peers.push_back(std::move(peer));
  }

  Json message(Phone& phone, const char* t, Json body, int64_t ts, std::string id = "") {
    if (id.empty()) id = new_message_id();
    // Each call uses up a sequence number, whether or not the desk later takes the message.
    const Json m{{"v", 1}, {"t", t}, {"id", id}, {"seq", ++phone.seq}, {"ts", ts}, {"body", std::move(body)}};
    return channel_event_json(*seal_channel_event(phone.channel, phone.signer(), m, ts));
  }

  // Sealed without the sender's own checks, as a hostile phone may.
  static Json seal_unchecked(const RoomKey& room, const EventSigner& signer, const Json& m, int64_t now_ms) {
    // Events carry whole seconds, messages milliseconds.
    const int64_t created_at = now_ms / 1000;
    const auto nonce = random_array<24>();
    // Room, author and time are bound into the encryption as associated data; opening the event
    // with a different value for one of them fails.
    const std::string ad = channel_associated_data(room.room, signer.pubkey, created_at);
    const Bytes sealed = xchacha20poly1305_encrypt(room.key, nonce, bytes_of(json_write(m)), bytes_of(ad));
    const std::string content = "qschat1:" + lower_hex_of(nonce) + ":" + lower_hex_of(sealed);
    // The id covers the finished content and the signature covers the id, so sealing, hashing and
    // signing must run in this order.
    const auto id = channel_event_id(signer.pubkey, created_at, room.room, content);
    ChannelEvent e{lower_hex_of(id), signer.pubkey, created_at, room.room, content,
                   lower_hex_of(*schnorr_sign(signer.secret.view(), id))};
    return channel_event_json(e);
  }

  // The messages the phone reads off the Send actions.
  static std::vector<Json> phone_reads(const DeskActions& actions, const RoomKey& room) {
    std::vector<Json> out;
    for (const auto& a : actions)
      if (const auto* send = std::get_if<SendAction>(&a)) {
        // Goes through the JSON form, as an event from a relay would. One that does not open fails
        // the test and is left out; actions other than Send are passed over.
        auto opened = open_channel_event(room, channel_event_json(send->event));
        EXPECT_TRUE(opened.ok());
        if (opened) out.push_back(opened->message);
      }
    return out;
  }

  // Looks before indexing, because the index operator would add a zero entry to the counters being
  // tested.
  uint64_t drops(const char* code) { return state.drop_counts.count(code) ? state.drop_counts[code] : 0; }

  DeskPairingState state;
  Secret<16> secret;
};

TEST_F(DeskHost, HelloIsHeldOnceAndLaterHellosAreRefused) {
  Phone phone;
  const Json hello = hello_event(phone, kQrShown + 1000);
  auto actions = handle_phone_channel_event(state, hello, kQrShown + 1000);
  // A hello that is taken up changes the state and sends the phone nothing yet.
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ChangedAction>(actions[0]));
  ASSERT_TRUE(state.pending->hello);
  const HeldHello& held = *state.pending->hello;
  EXPECT_EQ(held.name, "민수 폰");
  EXPECT_EQ(held.fingerprint, *pairing_fingerprint(phone.sign, phone.dh));
  // The short code and room equal what the phone derives on its side.
  pair(phone);
  EXPECT_EQ(held.sas, phone.sas);
  EXPECT_EQ(held.ch_room, phone.channel.room);
  // pair() was needed for the phone's own derivation; the peer it recorded must not affect the
  // rest of the test.
  state.peers.clear();

  // Two relays deliver it within the minute: silent. After it: a replay.
  EXPECT_TRUE(handle_phone_channel_event(state, hello, kQrShown + 30'000).empty());
  // 29 seconds after the first delivery the copy is ignored without being counted; at 61 seconds
  // it is counted.
  EXPECT_EQ(drops("replay"), 0u);
  EXPECT_TRUE(handle_phone_channel_event(state, hello, kQrShown + 62'000).empty());
  EXPECT_EQ(drops("replay"), 1u);

  // Another hello (even the same phone's) before expiry: "code_used";
  // after expiry: "expired". The reject opens with the hello key.
  const RoomKey hello_room = pairing_hello_keys(secret.view());
  Phone other;
  const Json second = hello_event(other, kQrShown + 5000);
  auto refused = phone_reads(handle_phone_channel_event(state, second, kQrShown + 5000), hello_room);
  ASSERT_EQ(refused.size(), 1u);
  // The answer refers to the refused event's id, since a hello has no message id of its own.
  EXPECT_EQ(json_write(refused[0]),
            R"({"v":1,"t":"reject","re":")" + second["id"].get<std::string>() + R"(","reason":"code_used"})");
  // Uses the phone whose hello is already held: being known does not exempt it from the expiry.
  const Json late = hello_event(phone, kQrLive + 1, "다른 이름");
  refused = phone_reads(handle_phone_channel_event(state, late, kQrLive + 1), hello_room);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]["reason"], "expired");
  EXPECT_EQ(state.pending->hello->sign, phone.sign);  // the first stays held
}

TEST_F(DeskHost, HelloRefusals) {
  Phone phone;
  // Shown 121 s ago and unused: "expired" told to the phone.
  auto late = phone_reads(handle_phone_channel_event(state, hello_event(phone, kQrLive + 1), kQrLive + 1),
                          pairing_hello_keys(secret.view()));
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0]["reason"], "expired");
  // A refused hello does not use up the offer.
  EXPECT_FALSE(state.pending->used_by);

  // Sealed by one key, naming another phone: "sender_mismatch".
  Phone liar, victim;
  // The message names the victim's keys while the event is signed by the liar.
  Json hello{{"v", 1},          {"t", "hello"}, {"phone_sign", victim.sign}, {"phone_dh", victim.dh},
             {"name", "폰"},     {"want", Json::array()}, {"ts", 1}};
  const auto keys = pairing_hello_keys(secret.view());
  auto ev = channel_event_json(*seal_channel_event(keys, liar.signer(), hello, kQrShown));
  EXPECT_TRUE(handle_phone_channel_event(state, ev, kQrShown).empty());
  EXPECT_EQ(drops("sender_mismatch"), 1u);
  // With the sender now put right, the version is what makes this a bad hello.
  hello["phone_sign"] = liar.sign;
  hello["v"] = 2;
  ev = channel_event_json(*seal_channel_event(keys, liar.signer(), hello, kQrShown));
  EXPECT_TRUE(handle_phone_channel_event(state, ev, kQrShown).empty());
  EXPECT_EQ(drops("bad_hello"), 1u);
  // Sealed under another key on the pairing room.
  RoomKey wrong{keys.room, random_secret<32>()};
  ev = channel_event_json(*seal_channel_event(wrong, liar.signer(), hello, kQrShown));
  EXPECT_TRUE(handle_phone_channel_event(state, ev, kQrShown).empty());
  EXPECT_EQ(drops("decrypt_failed"), 1u);

  // An offer unanswered past its grace is dropped; its room then is nobody's.
  const Json after = hello_event(phone, kQrLive + kPendingGraceMs + 1);
  EXPECT_TRUE(handle_phone_channel_event(state, after, kQrLive + kPendingGraceMs + 1).empty());
  EXPECT_FALSE(state.pending);
  EXPECT_EQ(drops("unknown_device"), 1u);
}

TEST_F(DeskHost, MessageChecksInOrder) {
  Phone phone, stranger;
  pair(phone);
  // Almost three hours on, which keeps the ts of a day ago and of five minutes ahead well clear of
  // zero.
  const int64_t now = kQrShown + 10'000'000;
  state.pending.reset();
  struct Case {
    const char* what;
    Json event;
    const char* code;
  };
  // Two characters are added after signing, so the content no longer matches the event's id and
  // signature.
  auto tampered = message(phone, "ping", Json::object(), now);
  tampered["content"] = tampered["content"].get<std::string>() + "00";
  // The right key in a room that is not this phone's, and below it the right room with a key that
  // is not: each row gets one thing wrong.
  RoomKey other_room{std::string(64, 'e'), phone.channel.key};
  RoomKey other_key{phone.channel.room, random_secret<32>()};
  auto sealed_in = [&](const RoomKey& room, Json m) {
    return channel_event_json(*seal_channel_event(room, phone.signer(), m, now));
  };
  auto raw = [&](Json m) { return sealed_in(phone.channel, std::move(m)); };
  const Json base{{"v", 1}, {"t", "ping"}, {"id", std::string(32, 'a')}, {"seq", 1}, {"ts", now}, {"body", Json::object()}};
  auto with = [&](const char* key, Json value) {
    Json m = base;
    m[key] = std::move(value);
    // A fresh id per message, or the second of the two accepted messages at the end would count as
    // a replay of the first.
    m["id"] = new_message_id();
    return raw(m);
  };
  // Sharing the phone's channel leaves the unknown signing key as the one difference.
  stranger.channel = phone.channel;
  const Case cases[] = {
      {"tampered", tampered, "bad_event"},
      {"unknown author", message(stranger, "ping", Json::object(), now), "unknown_device"},
      {"other room", sealed_in(other_room, base), "wrong_room"},
      {"other key", sealed_in(other_key, base), "decrypt_failed"},
      {"version", with("v", 2), "bad_version"},
      {"desk's type", with("t", "req.status"), "unknown_type"},
      {"extra member", [&] { Json m = base; m["x"] = 1; return raw(m); }(), "bad_message"},
      {"a day and 1 ms old", with("ts", now - 86'400'001), "stale"},
      {"5 min and 1 ms ahead", with("ts", now + 300'001), "future"},
  };
  for (const auto& c : cases) {
    // Measured as a difference, so a count left by an earlier row does not matter.
    const auto before = drops(c.code);
    EXPECT_TRUE(handle_phone_channel_event(state, c.event, now).empty()) << c.what;
    EXPECT_EQ(drops(c.code), before + 1) << c.what;
  }
  EXPECT_EQ(state.peers[0].rx_last_seq, 0);  // none was accepted
  // The edges themselves pass.
  EXPECT_EQ(phone_reads(handle_phone_channel_event(state, with("ts", now - 86'400'000), now), phone.channel).size(), 1u);
  // Both time limits are inclusive. The two messages also carry the same sequence number, 1, and
  // both are answered: a repeated number alone does not refuse a message.
  EXPECT_EQ(phone_reads(handle_phone_channel_event(state, with("ts", now + 300'000), now), phone.channel).size(), 1u);
}

TEST_F(DeskHost, SequenceWindowAndReplay) {
  Phone phone;
  pair(phone);
  state.pending.reset();
  const int64_t now = kQrShown;
  state.peers[0].rx_last_seq = 100;
  auto at_seq = [&](int64_t seq, std::string id = "") {
    // message() adds one before sending, hence the minus one.
    phone.seq = seq - 1;
    return message(phone, "ping", Json::object(), now, std::move(id));
  };
  EXPECT_TRUE(handle_phone_channel_event(state, at_seq(36), now).empty());
  // The window reaches 63 back from the highest number seen: with 100, 37 is still taken and 36 is
  // not.
  EXPECT_EQ(drops("old_seq"), 1u);
  EXPECT_EQ(handle_phone_channel_event(state, at_seq(37), now).size(), 1u);
  // A late message is answered but does not move the highest number back. A jump ahead, as to 150
  // below, moves it forward without the gap mattering.
  EXPECT_EQ(state.peers[0].rx_last_seq, 100);
  EXPECT_EQ(handle_phone_channel_event(state, at_seq(150), now).size(), 1u);
  EXPECT_EQ(state.peers[0].rx_last_seq, 150);
  // A new event carrying a message id already accepted: a replay.
  const std::string id = new_message_id();
  EXPECT_EQ(handle_phone_channel_event(state, at_seq(151, id), now).size(), 1u);
  // 152 is a fresh number inside the window, so the repeated id is what stops it.
  EXPECT_TRUE(handle_phone_channel_event(state, at_seq(152, id), now + 1).empty());
  EXPECT_EQ(drops("replay"), 1u);
}

TEST_F(DeskHost, RepliesAndRequests) {
  Phone phone;
  pair(phone);
  state.pending.reset();
  int64_t now = kQrShown;
  // Reads the clock variable by reference, so moving it on later in the test affects these calls
  // too.
  const auto reads = [&](const Json& ev) { return phone_reads(handle_phone_channel_event(state, ev, now), phone.channel); };

  auto pong = reads(message(phone, "ping", Json::object(), now));
  ASSERT_EQ(pong.size(), 1u);
  EXPECT_EQ(pong[0]["t"], "pong");
  EXPECT_EQ(pong[0]["seq"], 2);  // the accept was 1

  auto view = handle_phone_channel_event(state, message(phone, "view.sales", Json::object(), now, std::string(32, 'b')), now);
  ASSERT_EQ(view.size(), 1u);
  // A view is not answered by the handler itself: it hands out who asked, the message id to reply
  // to and the type.
  const auto& v = std::get<ViewAction>(view[0]);
  EXPECT_EQ(v.sign, phone.sign);
  EXPECT_EQ(v.id, std::string(32, 'b'));
  EXPECT_EQ(v.t, "view.sales");

  // Within the limit: stored "sending", an automatic send, nothing told yet.
  const std::string auto_id = new_message_id();
  // The memo is an object, which the stored body must leave out; the stored text below shows it
  // gone.
  const Json within{{"to", kPayTo}, {"amount_rvn", 6}, {"approved_on_phone", true}, {"memo", Json::object()}};
  auto sent = handle_phone_channel_event(state, message(phone, "req.send", within, now, auto_id), now);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ChangedAction>(sent[0]));
  EXPECT_EQ(std::get<AutoSendAction>(sent[1]).request_id, auto_id);
  ASSERT_EQ(state.requests.size(), 1u);
  // A reference into the request list, so it is read before the next request is added.
  const PhoneRequest& stored = state.requests[0];
  EXPECT_EQ(stored.status, "sending");
  EXPECT_EQ(stored.mode, "auto");
  // 6 RVN at 100,000,000 units each. The request expires 24 hours after it came in.
  EXPECT_EQ(stored.amount_sats, 600'000'000u);
  EXPECT_EQ(stored.expires_at, now + 86'400'000);
  EXPECT_EQ(json_write(stored.body), R"({"to":")" + kPayTo + R"(","amount_rvn":6,"approved_on_phone":true})");

  // 6 already counted: 5 more goes over the limit of 10.
  const std::string over_id = new_message_id();
  // A request still "sending" counts toward the day's total: 6 + 5 is 11, over the limit of 10.
  auto over = reads(message(phone, "req.send", Json{{"to", kPayTo}, {"amount_rvn", 5}, {"approved_on_phone", true}}, now, over_id));
  ASSERT_EQ(over.size(), 1u);
  EXPECT_EQ(json_write(over[0]["body"]), R"({"re":")" + over_id + R"(","reason":"over_limit"})");

  // 6 + 1 would fit the limit; the missing approval is what sends it to the desk. No amount is
  // recorded for it, as the last check shows.
  auto confirm = reads(message(phone, "req.send", Json{{"to", kPayTo}, {"amount_rvn", 1}}, now));
  ASSERT_EQ(confirm.size(), 1u);
  EXPECT_EQ(confirm[0]["body"]["status"], "desktop_confirm");
  EXPECT_EQ(state.requests.back().status, "waiting");
  EXPECT_FALSE(state.requests.back().amount_sats);
  auto queued = reads(message(phone, "req.guestqr", Json::object(), now));
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["body"]["status"], "queued");

  // A body with a secret-looking member is refused, not stored.
  const size_t kept = state.requests.size();
  // Built by hand because message() seals through the sender's checks, so the sequence number has
  // to be advanced here as well.
  const Json secret_body{{"v", 1}, {"t", "req.cert"}, {"id", new_message_id()}, {"seq", ++phone.seq}, {"ts", now},
                         {"body", Json{{"seed", "x"}}}};
  auto secretive = reads(seal_unchecked(phone.channel, phone.signer(), secret_body, now));
  ASSERT_EQ(secretive.size(), 1u);
  EXPECT_EQ(secretive[0]["body"]["reason"], "bad_request");
  EXPECT_EQ(state.requests.size(), kept);

  // The refused request repeated in a new event: nothing at 10 s, the
  // same sealed reply again after 30 s, then not again within 30 s.
  const Json over_body{{"to", kPayTo}, {"amount_rvn", 5}, {"approved_on_phone", true}};
  auto first = handle_phone_channel_event(state, message(phone, "req.send", over_body, now, over_id), now + 10'000);
  EXPECT_TRUE(first.empty());
  now += 31'000;
  auto again = handle_phone_channel_event(state, message(phone, "req.send", over_body, now, over_id), now);
  ASSERT_EQ(again.size(), 1u);
  // The same event id means the cached event is sent again as it was, not sealed anew.
  EXPECT_EQ(std::get<SendAction>(again[0]).event.id,
            state.reply_cache.at({phone.sign, over_id}).event.id);
  // The 30 seconds run from the latest sending: this is 36 seconds after the first reply but 5
  // after the second.
  EXPECT_TRUE(handle_phone_channel_event(state, message(phone, "req.send", over_body, now + 5000, over_id), now + 5000).empty());
}

TEST_F(DeskHost, UnpairObeyedWithoutPermission) {
  Phone phone;
  pair(phone, Json{{"view", false}, {"request", false}, {"money", "desktop"}, {"daily_limit_rvn", 0}});
  state.pending.reset();
  // Two requests from this phone, one still open and one finished, to show that unpairing touches
  // just the open one.
  PhoneRequest waiting;
  waiting.id = "w";
  waiting.peer = phone.sign;
  waiting.status = "waiting";
  PhoneRequest done = waiting;
  done.id = "d";
  done.status = "done";
  state.requests = {waiting, done};
  auto denied = phone_reads(handle_phone_channel_event(state, message(phone, "view.wallet", Json::object(), kQrShown), kQrShown), phone.channel);
  ASSERT_EQ(denied.size(), 1u);
  // Confirms that the permissions really refuse, so the unpair that follows succeeds in spite of
  // them.
  EXPECT_EQ(denied[0]["body"]["reason"], "not_permitted");

  const auto actions = handle_phone_channel_event(state, message(phone, "unpair", Json::object(), kQrShown), kQrShown);
  // The phone is sent no reply to its unpair; the one action reports the change.
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ChangedAction>(actions[0]));
  EXPECT_TRUE(state.peers.empty());
  EXPECT_TRUE(state.reply_cache.empty());
  ASSERT_EQ(state.retired_rooms.size(), 1u);
  // The room outlives the peer in a list of retired rooms.
  EXPECT_EQ(state.retired_rooms[0].first, phone.channel.room);
  EXPECT_EQ(state.requests[0].status, "declined");
  EXPECT_EQ(state.requests[0].note, "unpaired");
  EXPECT_EQ(state.requests[1].status, "done");
}

TEST_F(DeskHost, FullListKeepsTheDaysAutomaticSends) {
  Phone phone;
  pair(phone, Json{{"view", true}, {"request", true}, {"money", "phone"}, {"daily_limit_rvn", 1000}});
  state.pending.reset();
  const int64_t now = kQrShown;
  // One unit per automatic send makes the day's total equal to the number of counted requests.
  auto counted = [&](int i) {
    PhoneRequest r;
    r.id = "auto" + std::to_string(i);
    r.peer = phone.sign;
    r.mode = "auto";
    r.status = "done";
    r.received_at = now - 1000;
    r.amount_sats = 1;
    return r;
  };
  // 499 counting requests and one old "waiting": a cheap request pushes
  // the waiting one out, never a counted send.
  for (int i = 0; i < 499; ++i) state.requests.push_back(counted(i));
  PhoneRequest cheap = counted(999);
  cheap.mode = "desktop_confirm";
  cheap.status = "waiting";
  cheap.received_at = now - 5000;
  // This fills the list to 500. The entry is both the oldest and the first, and does not count
  // toward the day's total.
  state.requests.insert(state.requests.begin(), cheap);
  const std::string first = new_message_id();
  auto r1 = phone_reads(handle_phone_channel_event(state, message(phone, "req.cert", Json::object(), now, first), now), phone.channel);
  ASSERT_EQ(r1.size(), 1u);
  EXPECT_EQ(r1[0]["body"]["status"], "desktop_confirm");
  EXPECT_EQ(state.requests.size(), 500u);
  EXPECT_EQ(state.requests.front().id, "auto0");
  EXPECT_EQ(state.requests.back().id, first);
  // The new certificate request takes the freed place but adds nothing to the total.
  EXPECT_EQ(auto_sent_last_day(state, phone.sign, now).sats(), 499);

  // Now the certificate request is the one to give way to the next; then
  // all 500 count and a further request is refused "busy".
  state.requests.back() = counted(500);
  const std::string busy_id = new_message_id();
  // 1 RVN plus 500 units is far below the limit of 1000 RVN, so the refusal comes from the full
  // list and not from the limit.
  auto r2 = phone_reads(handle_phone_channel_event(state, message(phone, "req.send", Json{{"to", kPayTo}, {"amount_rvn", 1}, {"approved_on_phone", true}}, now, busy_id), now), phone.channel);
  ASSERT_EQ(r2.size(), 1u);
  EXPECT_EQ(json_write(r2[0]["body"]), R"({"re":")" + busy_id + R"(","reason":"busy"})");
  EXPECT_EQ(state.requests.size(), 500u);
  EXPECT_EQ(auto_sent_last_day(state, phone.sign, now).sats(), 500);

  // The two-day purge still removes anything older.
  state.requests.front().received_at = now - 172'800'000;
  trim_phone_requests(state.requests, now);
  EXPECT_EQ(state.requests.size(), 499u);
}

TEST(BoundedBody, Limits) {
  Json body = Json::object();
  for (int i = 0; i < 30; ++i) body["m" + std::to_string(i)] = i;
  // Overwriting a member keeps its place, so m0 to m3 remain among the first 24.
  body["m0"] = std::string(600, 'x');
  body["m1"] = Json{{"a", 1}};
  body["m2"] = nullptr;
  Json list = Json::array();
  // One number among the texts: it takes up a place in the first 60 and is then left out, which
  // gives 59.
  for (int i = 0; i < 70; ++i) list.push_back(i == 3 ? Json(5) : Json(std::string(90, 'y')));
  body["m3"] = list;
  body[std::string(50, 'k')] = true;  // the 31st member
  const Json out = bounded_request_body(body);
  EXPECT_EQ(out.size(), 22u);  // 24 taken, an object and a null left out
  // Texts are cut, not refused: 600 characters become 500, and those in the list go from 90 to 80.
  EXPECT_EQ(out["m0"].get<std::string>().size(), 500u);
  EXPECT_FALSE(out.contains("m1"));
  EXPECT_FALSE(out.contains("m2"));
  ASSERT_EQ(out["m3"].size(), 59u);  // of the first 60, the texts
  EXPECT_EQ(out["m3"][0].get<std::string>().size(), 80u);
  // The last member inside the limit. Members left out earlier still count toward the 24, so m24
  // does not move up.
  EXPECT_EQ(out["m23"], 23);
  EXPECT_FALSE(out.contains("m24"));
  // The 50-character key lies beyond the 24th member and never shows in the result, so the cut to
  // 40 is checked on its own.
  EXPECT_EQ(utf8_prefix(std::string(50, 'k'), 40).size(), 40u);
  // A body that is not an object becomes an empty one, without an error.
  EXPECT_EQ(bounded_request_body(Json::array()), Json::object());
}

TEST(ReplyTrim, CutsByQuarters) {
  Json reply{{"re", std::string(32, 'a')}, {"items", Json::array()}};
  for (int i = 0; i < 8; ++i) reply["items"].push_back(std::string(620, 'z'));
  trim_reply_list(reply, "items");
  // 8 -> 6 -> 4: 4 entries fit.
  EXPECT_EQ(reply["items"].size(), 4u);
  // Holds the number of entries removed, so the reader can tell the list is incomplete: 8 less the
  // 4 kept.
  EXPECT_EQ(reply["more"], 4);
  Json huge{{"items", Json::array({std::string(5000, 'z')})}};
  trim_reply_list(huge, "items");
  // A single entry that is too large is removed as well, leaving an empty list with "more" at 1.
  EXPECT_TRUE(huge["items"].empty());
  EXPECT_EQ(huge["more"], 1);
}

}  // namespace
}  // namespace qs::pairing
