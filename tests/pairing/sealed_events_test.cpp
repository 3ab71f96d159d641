/*
 * Tests the path of a channel message: sealed under the room's key into a signed Nostr event,
 * written as JSON, parsed back and opened. A shared fixture supplies a fixed signer, room and
 * message. The tests check the event against independent readers, then the refusals of each stage:
 * sealing names its reason, parsing answers bad_event, opening answers open_failed. A helper signs
 * events of arbitrary shape, so that a refusal can be pinned to the shape or the associated data
 * and not to a bad signature.
 */
#include "pairing/sealed_events.h"

#include <string>

#include <gtest/gtest.h>

#include "support/phone_double.h"

#include "base/json.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "crypto/ec.h"
#include "crypto/hash.h"
#include "nostr/events.h"
#include "pairing/wire_rules.h"

namespace qs::pairing {
namespace {

// The signer's secret is the bytes 1 to 32 and the room key 0x40 to 0x5f, so each run uses the
// same keys. The public key is derived from the secret, since the signature has to verify against
// it. The room id is made of a letter so that upper-casing it gives a different string.
struct Sealing : ::testing::Test {
  Sealing() {
    for (int i = 0; i < 32; ++i) signer.secret[i] = static_cast<uint8_t>(i + 1);
    signer.pubkey = lower_hex_of(*schnorr_pubkey(signer.secret.view()));
    room.room = std::string(64, 'd');
    for (int i = 0; i < 32; ++i) room.key[i] = static_cast<uint8_t>(0x40 + i);
  }
  EventSigner signer;
  RoomKey room;
  const Json message{{"v", 1}, {"t", "ping"}, {"note", "안녕"}};
  // Milliseconds, while events carry seconds. The 999 tells cutting from rounding:
  // 1,700,000,000,999 must become 1,700,000,000, where rounding would give 1,700,000,001.
  static constexpr int64_t kNow = 1'700'000'000'999;
};

TEST_F(Sealing, SealedEventIsANostrEventThatOpens) {
  const auto event = seal_channel_event(room, signer, message, kNow);
  ASSERT_TRUE(event.ok()) << event.message();
  EXPECT_EQ(event->created_at, 1'700'000'000);
  const Json json = channel_event_json(*event);
  // The program's own Nostr check agrees on the id and the signature.
  EXPECT_TRUE(nostr::event_from_json(json));
  // Compared as text, so the number of tags and their order are fixed too; the parser refuses the
  // same two tags swapped.
  EXPECT_EQ(json_write(json["tags"]), R"([["e",")" + room.room + R"("],["t","quillstone"]])");
  EXPECT_TRUE(event->content.starts_with("qschat1:"));

  const auto opened = open_channel_event(room, json);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->message, message);
  EXPECT_EQ(opened->event.id, event->id);

  // Random nonce and aux: two seals differ; fixed ones give one event.
  const auto again = seal_channel_event(room, signer, message, kNow);
  EXPECT_NE(again->content, event->content);
  EXPECT_NE(again->sig, event->sig);
  FixedRandomness fixed;
  fixed.nonce.fill(7);
  fixed.aux.fill(9);
  const auto f1 = seal_channel_event(room, signer, message, kNow, fixed);
  const auto f2 = seal_channel_event(room, signer, message, kNow, fixed);
  EXPECT_EQ(json_write(channel_event_json(*f1)), json_write(channel_event_json(*f2)));
  // The phone double, written apart, checks the id and signature and opens it.
  const Json unsealed = test::phone_double({"unseal", room.room, lower_hex_of(room.key), json_write(channel_event_json(*f1))});
  EXPECT_EQ(unsealed["message"], message);
  EXPECT_TRUE(f1->content.starts_with(std::string("qschat1:") + "070707070707070707070707070707070707070707070707" + ":"));
  // The associated data binds room, author and time.
  const std::string ad = channel_associated_data(room.room, signer.pubkey, 1'700'000'000);
  EXPECT_EQ(ad, "[1,\"" + room.room + "\",\"" + signer.pubkey + "\",1700000000]");
  // Skips the 8 characters of the prefix, the 48 hex digits of the 24-byte nonce and the colon
  // after them, so the sealed digits start at offset 57.
  const auto sealed = hex_decode(f1->content.substr(8 + 48 + 1));
  auto plain = xchacha20poly1305_decrypt(room.key, fixed.nonce, *sealed, bytes_of(ad));
  ASSERT_TRUE(plain.has_value());
  // The plaintext is the message's JSON text byte for byte, with no padding or wrapper around it.
  EXPECT_EQ(std::string(plain->begin(), plain->end()), json_write(message));
}

TEST_F(Sealing, SealRefusals) {
  const auto code = [&](const Json& m, int64_t now = kNow) {
    const auto r = seal_channel_event(room, signer, m, now);
    return r.ok() ? std::string("ok") : r.message();
  };
  // {"x":"…"} is 8 bytes around its text.
  EXPECT_EQ(code(Json{{"x", std::string(4088, 'a')}}), "ok");
  // 4089 + 8 = 4097 bytes, one over the 4096 that the line above just fills.
  EXPECT_EQ(code(Json{{"x", std::string(4089, 'a')}}), "message_too_large");
  EXPECT_EQ(code(Json{{"passwordHint", 1}}), "secret_field");
  EXPECT_EQ(code(Json{{"a", Json{{"api_sk", 1}}}}), "secret_field");
  // Field names are looked for at every level these cases build: top, inside an object and inside
  // an array. The values are plain numbers, so the name alone decides.
  EXPECT_EQ(code(Json::array({Json{{"sk", 1}}})), "secret_field");
  EXPECT_EQ(code(Json{{"WIF", 1}}), "secret_field");
  // Ending in "sk" is not enough to be refused: "api_sk" is, "task" and "desk" are not.
  EXPECT_EQ(code(Json{{"task", 1}, {"desk", 2}}), "ok");
  EXPECT_EQ(code(message, -1), "bad_time");
  EXPECT_EQ(code(message, 0), "ok");

  // Depth: a value at depth 16 passes; a non-empty array there does not.
  Json deep = 1;
  // Each turn wraps the value once more, so the number 1 ends up inside 16 arrays, at depth 16.
  for (int i = 0; i < 16; ++i) deep = Json::array({deep});
  EXPECT_EQ(code(deep), "ok");
  Json empty_at_16 = Json::array();
  for (int i = 0; i < 16; ++i) empty_at_16 = Json::array({empty_at_16});
  EXPECT_EQ(code(empty_at_16), "ok");
  // A 17th array pushes the number to depth 17.
  EXPECT_EQ(code(Json::array({deep})), "message_too_deep");
}

// Signs an event of any shape with the fixture's key, for the reader.
Json signed_event(const EventSigner& signer, Json tags, std::string content, Json kind = 42,
                  int64_t created_at = 1'700'000'000) {
  // The hashed kind is the literal 42 even when the event carries another spelling. An event with
  // kind 42.0 thus has the id of kind 42, and the table can show that the reader compares the
  // number and not its text.
  Json canonical = Json::array({0, signer.pubkey, created_at, 42, tags, content});
  const auto id = sha256(bytes_of(json_write(canonical)));
  const auto sig = schnorr_sign(signer.secret.view(), id);
  return Json{{"id", lower_hex_of(id)}, {"pubkey", signer.pubkey}, {"created_at", created_at}, {"kind", kind},
              {"tags", tags},           {"content", content},      {"sig", lower_hex_of(*sig)}};
}

TEST_F(Sealing, ReadingTable) {
  const auto sealed = seal_channel_event(room, signer, message, kNow);
  const Json good = channel_event_json(*sealed);
  const std::string r = room.room;
  // A well-formed start: the prefix and a 48-digit nonce. The rows append filler digits that
  // decrypt to nothing, which is enough because parsing checks shape, id and signature and never
  // uses the room key.
  const std::string body = "qschat1:" + std::string(48, 'a') + ":";
  struct Case {
    const char* what;
    Json event;
    bool ok;
  };
  // Edits the sealed event without signing it again, so its id and signature still belong to the
  // old fields. Rows about tags and content length use signed_event instead, where the shape is
  // the only thing wrong.
  auto changed = [&](const char* key, Json value) {
    Json e = good;
    e[key] = std::move(value);
    return e;
  };
  const Json tags = Json::array({Json::array({"e", r}), Json::array({"t", "quillstone"})});
  // Two hex digits make a byte, and the cipher's tag takes 16 bytes. So 34 digits hold one byte of
  // text and 32 hold none, which is refused; 8224 digits are 4112 bytes, or 4096 of text plus the
  // tag, and 8226 go one byte over.
  const Case cases[] = {
      {"sealed", good, true},
      {"kind 42.0", signed_event(signer, tags, body + std::string(34, 'a'), 42.0), true},
      {"kind 4", changed("kind", 4), false},
      {"upper-case id", changed("id", to_upper_unicode(good["id"].get<std::string>())), false},
      {"changed content", changed("content", good["content"].get<std::string>() + "00"), false},
      {"created_at -1", changed("created_at", -1), false},
      {"no sig", [&] { Json e = good; e.erase("sig"); return e; }(), false},
      {"third tag", signed_event(signer, Json::array({tags[0], tags[1], Json::array({"p", r})}), body + std::string(34, 'a')), false},
      {"tags swapped", signed_event(signer, Json::array({tags[1], tags[0]}), body + std::string(34, 'a')), false},
      {"upper tag letter", signed_event(signer, Json::array({Json::array({"E", r}), tags[1]}), body + std::string(34, 'a')), false},
      {"upper-case room", signed_event(signer, Json::array({Json::array({"e", to_upper_unicode(r)}), tags[1]}), body + std::string(34, 'a')), false},
      {"8224 sealed digits", signed_event(signer, tags, body + std::string(8224, 'a')), true},
      {"8226 sealed digits", signed_event(signer, tags, body + std::string(8226, 'a')), false},
      {"odd sealed digits", signed_event(signer, tags, body + std::string(35, 'a')), false},
      {"32 sealed digits", signed_event(signer, tags, body + std::string(32, 'a')), false},
      {"other prefix", signed_event(signer, tags, "qschat2:" + std::string(48, 'a') + ":" + std::string(34, 'a')), false},
      {"short nonce", signed_event(signer, tags, "qschat1:" + std::string(46, 'a') + ":" + std::string(34, 'a')), false},
      {"not an object", Json::array(), false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_channel_event(c.event);
    EXPECT_EQ(parsed.ok(), c.ok) << c.what;
    if (!parsed.ok()) {
      EXPECT_EQ(parsed.message(), "bad_event") << c.what;
    }
  }
}

TEST_F(Sealing, OpeningRefusals) {
  FixedRandomness fixed;
  const auto event = seal_channel_event(room, signer, message, kNow, fixed);
  // Another room's key.
  RoomKey other = room;
  // The key stays the same and only the room id differs, so the right key alone does not open an
  // event of another room.
  other.room = std::string(64, 'e');
  EXPECT_EQ(open_channel_event(other, channel_event_json(*event)).message(), "open_failed");
  RoomKey wrong_key = room;
  // One flipped bit in the key is enough to fail.
  wrong_key.key[0] ^= 1;
  EXPECT_EQ(open_channel_event(wrong_key, channel_event_json(*event)).message(), "open_failed");

  // Sealed under other associated data, then signed correctly.
  const auto seal_raw = [&](std::string_view plain, int64_t ad_time) {
    // signed_event stamps 1,700,000,000 by default. Any other ad_time gives an event whose
    // signature is valid but whose associated data no longer matches what the reader rebuilds from
    // created_at.
    const std::string ad = channel_associated_data(room.room, signer.pubkey, ad_time);
    const Bytes sealed = xchacha20poly1305_encrypt(room.key, fixed.nonce, bytes_of(plain), bytes_of(ad));
    const Json tags = Json::array({Json::array({"e", room.room}), Json::array({"t", "quillstone"})});
    return signed_event(signer, tags, "qschat1:" + lower_hex_of(fixed.nonce) + ":" + lower_hex_of(sealed));
  };
  EXPECT_TRUE(open_channel_event(room, seal_raw("{}", 1'700'000'000)).ok());
  EXPECT_EQ(open_channel_event(room, seal_raw("{}", 1'700'000'001)).message(), "open_failed");
  // These two decrypt correctly and fail afterwards, as blank or cut-off text is not JSON. The
  // answer is the same as for a wrong key.
  EXPECT_EQ(open_channel_event(room, seal_raw("  ", 1'700'000'000)).message(), "open_failed");
  EXPECT_EQ(open_channel_event(room, seal_raw("{\"a\":", 1'700'000'000)).message(), "open_failed");
  const auto number = open_channel_event(room, seal_raw("42", 1'700'000'000));
  ASSERT_TRUE(number.ok());
  // Opening accepts any JSON value, so a caller that needs an object has to check for one itself.
  EXPECT_EQ(number->message, 42);
}

}  // namespace
}  // namespace qs::pairing
