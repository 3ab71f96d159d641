/*
 * Pins how the pairing records turn into JSON text and back, including the exact wording and
 * column of the read errors, and how the request list and device keys behave. The record tests
 * mostly read a text, check the fields and write the record again, so a change of key order,
 * defaults or number kinds shows up as a text difference. The readers judge shape and type only;
 * limits on values belong to the commands.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "base/record.h"
#include "base/record_write.h"
#include "base/text.h"
#include "pairing/pairing_records.h"
#include "pairing/request_filters.h"

namespace qs::pairing {
namespace {

// The parentheses matter: braces would make a string of two characters instead of 64 times 'a'.
const std::string kHexA(64, 'a');
const std::string kPerms = R"({"view":true,"request":false,"money":"phone","daily_limit_rvn":50})";
// Built from the two constants above, so it must stay below them: globals of one source file are
// initialised in the order they appear. The rx_seen pairs are deliberately not sorted by id.
const std::string kPeer = R"({"sign":")" + kHexA + R"(","dh":"d","name":"폰","fingerprint":"ABCD-EF01-23",)"
                          R"("ch_key":"k","ch_room":"r","perms":)" + kPerms +
                          R"(,"paired_at":1700000000000,"last_used":1700000000001,"tx_seq":1,)"
                          R"("rx_last_seq":0,"rx_seen":[["m2",5],["m1",9]]})";

// The written order is fixed by the record, not by the text that was read. Unknown keys are
// accepted and dropped, so the shuffled text must write back exactly as kPeer.
TEST(PairingRecords, PeerWrittenFormIsTheTableOrder) {
  auto peer = read_text<Peer>(kPeer);
  ASSERT_TRUE(peer.ok()) << peer.message();
  EXPECT_EQ(write_record(*peer), kPeer);
  EXPECT_EQ(peer->rx_seen.front().first, "m2");  // kept oldest first, as read

  // Another key order with an unknown key reads the same and writes back clean.
  const std::string shuffled = R"({"rx_seen":[["m2",5],["m1",9]],"extra":{"x":[1]},"rx_last_seq":0,"tx_seq":1,)"
                               R"("last_used":1700000000001,"paired_at":1700000000000,"perms":)" +
                               kPerms + R"(,"ch_room":"r","ch_key":"k","fingerprint":"ABCD-EF01-23","name":"폰",)"
                               R"("dh":"d","sign":")" + kHexA + R"("})";
  auto again = read_text<Peer>(shuffled);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(write_record(*again), kPeer);
}

TEST(PairingRecords, PeerBookForms) {
  auto empty = read_text<PeerBook>(R"({"peers":[]})");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->peers.empty());
  EXPECT_EQ(write_record(*empty), R"({"peers":[]})");
  EXPECT_EQ(write_record(PeerBook{}), R"({"peers":[]})");

  // A record can also be read from an array of its fields in order. The outer brackets are the
  // book, and its only field is the inner list of peers.
  auto book = read_text<PeerBook>("[[" + kPeer + "]]");  // array form of one element
  ASSERT_TRUE(book.ok()) << book.message();
  EXPECT_EQ(write_record(*book), R"({"peers":[)" + kPeer + "]}");
}

// The error is compared as a whole, column included, so a change in where the reader notices a
// fault fails as well.
struct FailCase {
  const char* what;
  std::string text;
  std::string error;
};

TEST(PairingRecords, PeerAndPermsFailures) {
  // Columns count from 1 and mostly name the last character of the offending value. In the first
  // case the text up to the colon after the limit's key takes 58 characters, so -1 fills 59 and
  // 60. A missing field is noticed only at the closing brace, column 40, and a duplicate at the
  // end of the repeated key, before its value.
  const std::vector<FailCase> perms_cases = {
      {"negative limit", R"({"view":true,"request":true,"money":"x","daily_limit_rvn":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 60"},
      {"fractional limit", R"({"view":true,"request":true,"money":"x","daily_limit_rvn":1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 61"},
      {"missing key", R"({"view":true,"request":true,"money":"x"})",
       "missing field `daily_limit_rvn` at line 1 column 40"},
      {"null boolean", R"({"view":null,"request":true,"money":"x","daily_limit_rvn":1})",
       "invalid type: null, expected a boolean at line 1 column 12"},
      {"duplicate", R"({"view":true,"view":true})", "duplicate field `view` at line 1 column 19"},
      {"short array", R"([true,false,"phone"])", "invalid length 3, expected struct Perms with 4 elements at line 1 column 20"},
  };
  for (const auto& c : perms_cases) {
    auto r = read_text<Perms>(c.text);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.message(), c.error) << c.what;
  }

  std::string no_seen = kPeer;
  // Cuts out the last field together with the comma before it, so the text stays valid JSON and
  // only the field is missing.
  no_seen.replace(no_seen.find(R"(,"rx_seen")"), std::string(R"(,"rx_seen":[["m2",5],["m1",9]])").size(), "");
  auto r = read_text<Peer>(no_seen);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("missing field `rx_seen` at line 1", 0), 0u) << r.message();

  std::string bad_pair = kPeer;
  // The 8 characters of the pair shrink to a list of one element, which no longer fits an id with
  // its number.
  bad_pair.replace(bad_pair.find(R"(["m1",9])"), 8, R"(["m1"])");
  r = read_text<Peer>(bad_pair);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("invalid length 1, expected a tuple of size 2", 0), 0u) << r.message();

  std::string fractional_time = kPeer;
  // The 13 digits are the last_used time. Even half a millisecond more makes it a fraction, and
  // times are read as whole numbers.
  fractional_time.replace(fractional_time.find("1700000000001"), 13, "1700000000001.5");
  EXPECT_FALSE(read_text<Peer>(fractional_time).ok());
}

// The reader takes a money word or limit that the approve command would refuse, such as "anything"
// or 5000.
TEST(PairingRecords, PermsLimitsAndMoneyTextsRead) {
  for (const char* text : {R"([true,true,"phone",1000])", R"([false,false,"anything",5000])",
                           R"({"daily_limit_rvn":0,"money":"","request":true,"view":false})"})
    EXPECT_TRUE(read_text<Perms>(text).ok()) << text;
  Perms p{true, false, "desktop", 7};
  EXPECT_EQ(write_record(p), R"({"view":true,"request":false,"money":"desktop","daily_limit_rvn":7})");
}

// Left without braces, so that each test can wrap it and append the fields it is about.
const std::string kRequestHead = R"("id":"m1","peer":"p","peer_name":"폰","t":"req.send",)";

// The last three fields may be left out when reading but are always written, as null when unset.
TEST(PairingRecords, PhoneRequestOptionalTailAndBody) {
  auto r = read_text<PhoneRequest>("{" + kRequestHead +
                                   R"("body":null,"mode":"auto","status":"waiting","received_at":1,"expires_at":5400001})");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_TRUE(r->body.is_null());
  EXPECT_FALSE(r->amount_sats || r->txid || r->note);
  EXPECT_EQ(write_record(*r), "{" + kRequestHead +
                                  R"("body":null,"mode":"auto","status":"waiting","received_at":1,"expires_at":5400001,)"
                                  R"("amount_sats":null,"txid":null,"note":null})");

  // Bodies of every kind come back unchanged, object keys in the order received.
  for (const char* body : {"7", "-2.5", R"("text")", R"([1,{"b":2,"a":1}])", R"({"z":1,"a":{"y":null,"b":true}})"}) {
    // An amount of 0 is a value and must come back as 0, not as null.
    const std::string text = "{" + kRequestHead + R"("body":)" + body +
                             R"(,"mode":"auto","status":"done","received_at":1,"expires_at":2,)"
                             R"("amount_sats":0,"txid":"t","note":"n"})";
    auto req = read_text<PhoneRequest>(text);
    ASSERT_TRUE(req.ok()) << body << ": " << req.message();
    EXPECT_EQ(write_record(*req), text);
  }
}

// Nine elements are required and three more are optional, so lists of 9, 10 and 12 are read here
// while 8 are refused.
TEST(PairingRecords, PhoneRequestArrayFormAndFailures) {
  const std::string nine = R"(["m1","p","n","req.cert",{},"desktop_confirm","waiting",1,2)";
  auto r = read_text<PhoneRequest>(nine + "]");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_FALSE(r->amount_sats);
  EXPECT_TRUE(read_text<PhoneRequest>(nine + ",5,null,\"n\"]").ok());

  // Reading the array by position makes the columns easy to follow: "nine" is 59 characters long,
  // so a tenth element -1 after its comma ends at column 62.
  const std::vector<FailCase> cases = {
      {"eight elements", R"(["m1","p","n","req.cert",{},"desktop_confirm","waiting",1])",
       "invalid length 8, expected struct PhoneRequest with 12 elements at line 1 column 58"},
      {"negative amount", nine + ",-1]", "invalid value: integer `-1`, expected u64 at line 1 column 62"},
      {"fractional time", R"(["m1","p","n","req.cert",{},"m","s",1.5,2])",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 39"},
      {"text time", R"(["m1","p","n","req.cert",{},"m","s","1",2])",
       "invalid type: string \"1\", expected i64 at line 1 column 39"},
      {"missing body", "{" + kRequestHead + R"("mode":"m","status":"s","received_at":1,"expires_at":2})",
       "missing field `body` at line 1 column 110"},
  };
  for (const auto& c : cases) {
    auto f = read_text<PhoneRequest>(c.text);
    ASSERT_FALSE(f.ok()) << c.what;
    EXPECT_EQ(f.message(), c.error) << c.what;
  }
  EXPECT_TRUE(read_text<PhoneRequest>(nine + ",0]").ok());
}

// Sets just what the list functions are tested on; the other fields keep their defaults.
PhoneRequest request(std::string id, std::string peer, std::string status = "waiting") {
  PhoneRequest r;
  r.id = std::move(id);
  r.peer = std::move(peer);
  r.status = std::move(status);
  return r;
}

TEST(PairingRecords, RequestListKeepsTheNewest500AndNoRepeats) {
  std::vector<PhoneRequest> list;
  // Filling the vector directly goes past the limit of 500, as a file with too many entries would.
  for (int i = 0; i < 501; ++i) list.push_back(request("m" + std::to_string(i), "p"));  // loaded whole
  // A repeat is the same id from the same phone. It is refused without touching the list, so even
  // the surplus entry stays.
  EXPECT_EQ(add_phone_request(list, request("m500", "p"), 0), AddRequest::Repeated);
  EXPECT_EQ(list.size(), 501u);
  // This one is new and makes 502 entries; the two oldest, m0 and m1, are dropped to get back to
  // 500.
  EXPECT_EQ(add_phone_request(list, request("m500", "other"), 0), AddRequest::Added);  // same id, other phone
  ASSERT_EQ(list.size(), 500u);
  EXPECT_EQ(list.front().id, "m2");
  EXPECT_EQ(list.back().peer, "other");

  std::vector<PhoneRequest> loaded{request("a", "p", "sending"), request("b", "p", "Sending"),
                                   request("c", "p", "done")};
  // The status is matched exactly, so "Sending" with a capital is left alone.
  mark_interrupted_sends(loaded);
  EXPECT_EQ(loaded[0].status, "unknown");
  EXPECT_EQ(loaded[1].status, "Sending");
  EXPECT_EQ(loaded[2].status, "done");
}

TEST(PairingRecords, SettingsDefaultsAndKinds) {
  auto s = read_text<Settings>("{}");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(write_record(*s), R"({"public_backup":false,"extra_relays":[],"last_routes":null,"tz_offset_min":null})");
  // An empty array is read like an empty object: every field falls back to its default.
  EXPECT_EQ(write_record(*read_text<Settings>("[]")), write_record(*s));

  auto full = read_text<Settings>(R"([true,["wss://a"],{"lan":null,"relays":["wss://b"]},-540])");
  ASSERT_TRUE(full.ok()) << full.message();
  EXPECT_EQ(*full->tz_offset_min, -540);
  EXPECT_EQ(write_record(*full),
            R"({"public_backup":true,"extra_relays":["wss://a"],"last_routes":{"lan":null,"relays":["wss://b"]},)"
            R"("tz_offset_min":-540})");
  // The offset's range is a command's check, not the reader's.
  EXPECT_TRUE(read_text<Settings>(R"({"tz_offset_min":-9223372036854775808})").ok());

  // The first case shows that a field counts as seen even if its value was null; a check for an
  // empty value would let the second one through. A null is fine for the optional fields but not
  // for a flag.
  const std::vector<FailCase> cases = {
      {"null routes then again", R"({"last_routes":null,"last_routes":{}})",
       "duplicate field `last_routes` at line 1 column 33"},
      {"fractional offset", R"({"tz_offset_min":90.5})", "invalid type: floating point `90.5`, expected i64 at line 1 column 21"},
      {"text flag", R"({"public_backup":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 22"},
      {"relay not text", R"({"extra_relays":[1]})", "invalid type: integer `1`, expected a string at line 1 column 18"},
      {"null flag", R"({"public_backup":null})", "invalid type: null, expected a boolean at line 1 column 21"},
  };
  for (const auto& c : cases) {
    auto f = read_text<Settings>(c.text);
    ASSERT_FALSE(f.ok()) << c.what;
    EXPECT_EQ(f.message(), c.error) << c.what;
  }
  // An explicit null for an optional field reads the same as leaving it out.
  auto absent = read_text<Settings>(R"({"last_routes":null,"tz_offset_min":null})");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->last_routes || absent->tz_offset_min);
}

// ---------------------------------------------------------------- device keys

const std::string kSignHex = "0000000000000000000000000000000000000000000000000000000000000001";
const std::string kDhHex = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";

// The version goes in unquoted, as raw JSON, so a caller can try 1, 1.0 or a quoted "1". The keys
// are put between quotes here.
std::string device_text(const std::string& v, const std::string& sign, const std::string& dh) {
  return "{\"v\":" + v + ",\"sign_sk\":\"" + sign + "\",\"dh_sk\":\"" + dh + "\"}";
}

TEST(DeviceKeys, ReadsValidFilesOnly) {
  auto keys = read_device_keys(device_text("1", kSignHex, kDhHex));
  ASSERT_TRUE(keys.ok()) << keys.message();
  // X25519 public key of the RFC 7748 test secret.
  EXPECT_EQ(hex_encode(std::string_view(reinterpret_cast<const char*>(keys->dh_pub.data()), 32)),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  // x-only public key of secret 1 is the generator's x.
  EXPECT_EQ(hex_encode(std::string_view(reinterpret_cast<const char*>(keys->sign_pub.data()), 32)),
            "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  // Writing gives back the exact text that was read, which shows that the file holds the two
  // secrets and no public key.
  EXPECT_EQ(write_device_keys(*keys), device_text("1", kSignHex, kDhHex));

  std::string upper = kDhHex;
  // toupper is undefined for a negative char, hence the step through unsigned char. Digits pass
  // through unchanged.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(read_device_keys(device_text("1", kSignHex, upper)).ok());
  // The version is compared as a number, so 1.0 counts as 1, although a quoted "1" is refused
  // below.
  EXPECT_TRUE(read_device_keys(device_text("1.0", kSignHex, kDhHex)).ok());
  EXPECT_TRUE(read_device_keys(R"({"x":0,"dh_sk":")" + kDhHex + R"(","sign_sk":")" + kSignHex + R"(","v":1})").ok());

  // The cases spoil one thing each: the version wrong, quoted or missing, a key of 63 or 65
  // digits, a letter outside hex, and texts that are no object at all. The signing key must lie
  // between 1 and the group order minus one, so both neighbours of that range, zero and the order
  // itself, are tried.
  const std::vector<std::string> bad = {
      device_text("2", kSignHex, kDhHex),
      device_text("\"1\"", kSignHex, kDhHex),
      R"({"sign_sk":")" + kSignHex + R"(","dh_sk":")" + kDhHex + R"("})",
      device_text("1", kSignHex.substr(1), kDhHex),
      device_text("1", kSignHex + "0", kDhHex),
      device_text("1", kSignHex, kDhHex.substr(0, 63) + "g"),
      device_text("1", std::string(64, '0'), kDhHex),  // zero is no secp256k1 key
      device_text("1", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141", kDhHex),  // the order
      "[1]",
      "not json",
  };
  for (const auto& text : bad) {
    auto r = read_device_keys(text);
    ASSERT_FALSE(r.ok()) << text;
    // Every fault gives the same short code, so the error says nothing about the key material.
    EXPECT_EQ(r.message(), "bad_device_key") << text;
  }
}

// The file stores only the secrets, so equal public keys after the round trip show that reading
// derives them again correctly.
TEST(DeviceKeys, CreatedKeysReadBack) {
  auto keys = create_device_keys();
  ASSERT_TRUE(keys.ok());
  auto back = read_device_keys(write_device_keys(*keys));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->sign_pub, keys->sign_pub);
  EXPECT_EQ(back->dh_pub, keys->dh_pub);
  EXPECT_TRUE(const_time_equal(back->sign_sk, keys->sign_sk));
}

}  // namespace
}  // namespace qs::pairing
