/*
 * Exercises signing, reading, filtering and admitting Nostr events, plus the fingerprint of a
 * compressed public key. Most tests sign a genuine event, alter one thing and look at the verdict,
 * so a table row differs from a passing event in a single respect. Two levels of strictness are
 * covered: event_from_json asks whether id and signature fit the content, while check_event_json
 * also limits form, size, time, tags and kind and answers with a text for the user. Tests of the
 * second kind hold the clock at kNow, because its verdict depends on the current time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "nostr/events.h"
#include "signed_events.h"
#include "support/bip340_vectors.h"
#include "support/json_text.h"

namespace qs::nostr {
namespace {

using test::FixedClock;
using test::key_bytes;
using test::parse;
using test::signed_event;

using test::kNow;

std::string sha256_hex(const std::string& text) {
  const Hash256 d = sha256(bytes_of(text));
  return hex_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// Signing twice with equal input must give identical JSON, so nothing random may enter the
// signature. The 128 characters are the hex of a 64-byte signature, and the public key is the
// 32-byte x-only form.
TEST(NostrSigner, OneKeyAndOneEventAlwaysGiveOneSignatureThatVerifies) {
  const Json tags = parse(R"([["t","ravencoin"],["e","ab","wss://r.example"]])");
  auto a = sign_nostr_event(key_bytes(3), 42, tags, "안녕 RVN", 1'700'000'123);
  auto b = sign_nostr_event(key_bytes(3), 42, tags, "안녕 RVN", 1'700'000'123);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(json_write(*a), json_write(*b));
  EXPECT_EQ(test::json_keys(*a), (std::vector<std::string>{"id", "pubkey", "created_at", "kind", "tags", "content", "sig"}));
  EXPECT_EQ((*a)["sig"].get<std::string>().size(), 128u);
  EXPECT_TRUE(event_from_json(*a));
  auto pair = keypair_from_secret(key_bytes(3));
  ASSERT_TRUE(pair);
  EXPECT_EQ((*a)["pubkey"], hex_encode(std::string_view(reinterpret_cast<const char*>(pair->xonly.data()), 32)));
}

// The canonical text is NIP-01's: the JSON writer's compact form escapes
// exactly quote, backslash and the characters below U+0020, and the id is
// its SHA-256.
TEST(NostrSigner, CanonicalTextHasNip01Escapes) {
  struct Case {
    std::string content;
    std::string written;
  };
  std::string controls, controls_written;
  // The string holds all 32 control characters, beginning with NUL. It is built by push_back
  // because a C string literal would end at that NUL when converted.
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  controls_written =
      "\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
      "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e"
      "\\u001f";
  // The third row shows what must stay unescaped: U+007F, the line separator U+2028 and a
  // character outside the basic plane. Escaping one of them would change the id, and other
  // programs would then reject the event.
  const Case cases[] = {
      {"line\nbreak\ttab \"q\" back\\slash /slash 한국어", R"(line\nbreak\ttab \"q\" back\\slash /slash 한국어)"},
      {controls, controls_written},
      {"\x7f \xe2\x80\xa8 \xf0\x9f\xa6\x85", "\x7f \xe2\x80\xa8 \xf0\x9f\xa6\x85"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(json_write(Json(c.content)), "\"" + c.written + "\"");
    auto e = sign_nostr_event(key_bytes(1), 1, Json::array(), c.content, 0);
    ASSERT_TRUE(e);
    // The expected text is put together by hand in the order zero, public key, time, kind, tags,
    // content. For empty content at time 0 and kind 1 it ends in ,0,1,[],"" and the closing
    // bracket.
    const std::string expected = "[0,\"" + (*e)["pubkey"].get<std::string>() + "\",0,1,[],\"" + c.written + "\"]";
    EXPECT_EQ(canonical_event_text(*e), expected);
    EXPECT_EQ((*e)["id"], sha256_hex(expected));
  }
  // Negative numbers keep their sign; tags are written as held.
  auto odd = sign_nostr_event(key_bytes(1), -5, parse(R"([["p","x"],[]])"), "", -7);
  ASSERT_TRUE(odd);
  // The time -7 comes before the kind -5 here, although sign_nostr_event takes the kind first and
  // the time last.
  EXPECT_EQ(canonical_event_text(*odd), "[0,\"" + (*odd)["pubkey"].get<std::string>() + "\",-7,-5,[[\"p\",\"x\"],[]],\"\"]");
}

TEST(NostrSigner, InvalidSecretsAreRefusedWithTheKeyText) {
  std::array<uint8_t, 32> zero{};
  auto order = test::key_bytes(0xff);  // above the group order
  // A secret key must lie from 1 to the group order less one, so these two fall off either end.
  // Only the start of the message is compared, which leaves the text after the colon open.
  for (const auto& secret : {zero, order}) {
    auto e = sign_nostr_event(secret, 1, Json::array(), "x", 1);
    ASSERT_FALSE(e);
    EXPECT_TRUE(e.message().starts_with("열쇠가 올바르지 않습니다: ")) << e.message();
    EXPECT_FALSE(keypair_from_secret(secret));
  }
}

// Every signing row of the published BIP-340 vectors: the key pair gives
// the row's x-only key.
TEST(NostrSigner, KeyPairsOfTheBip340Vectors) {
  int signing_rows = 0;
  for (const auto& row : test::bip340_vectors()) {
    // Rows without a secret serve verification only and have no key pair to derive.
    if (row.secret.empty()) continue;
    ++signing_rows;
    auto bytes = hex_decode(row.secret);
    // The size has to be settled before the copy below, which writes into a fixed array of 32
    // bytes.
    ASSERT_TRUE(bytes && bytes->size() == 32);
    std::array<uint8_t, 32> secret;
    std::copy(bytes->begin(), bytes->end(), secret.begin());
    auto pair = keypair_from_secret(secret);
    ASSERT_TRUE(pair) << row.index;
    EXPECT_EQ(hex_encode(std::string_view(reinterpret_cast<const char*>(pair->xonly.data()), 32)),
              to_lower_ascii(row.pubkey))
        << row.index;
  }
  // The count keeps the test from passing on a table whose secrets are all empty, where the loop
  // would check nothing.
  EXPECT_EQ(signing_rows, 4);
}

TEST(EventFromJson, RecomputesTheIdAndVerifiesTheSignature) {
  const Json good = signed_event(1, parse(R"([["t","rvn"]])"), "hello", kNow);
  struct Case {
    std::string what;
    std::function<void(Json&)> change;
    bool passes;
  };
  // Upper case in the id passes here because the id is compared without regard to case. The same
  // change is refused by check_event_json, as is the eighth member further down.
  const auto upper = [](Json& e) { e["id"] = to_upper_unicode(e["id"].get<std::string>()); };
  const Case cases[] = {
      {"as signed", [](Json&) {}, true},
      {"id in upper case", upper, true},
      {"an eighth member", [](Json& e) { e["relay"] = "wss://x"; }, true},
      {"one content character changed", [](Json& e) { e["content"] = "hellO"; }, false},
      {"tags changed", [](Json& e) { e["tags"] = Json::array(); }, false},
      {"no pubkey", [](Json& e) { e.erase("pubkey"); }, false},
      {"id a number", [](Json& e) { e["id"] = 5; }, false},
      {"sig one byte short", [](Json& e) { e["sig"] = e["sig"].get<std::string>().substr(2); }, false},
      {"a flipped signature bit",
       [](Json& e) {
         // Replaces one hex digit, and does so without ever writing back the digit that was there.
         // The length stays 128, so the refusal comes from the signature itself and not from its
         // form.
         std::string s = e["sig"];
         s[10] = s[10] == '0' ? '1' : '0';
         e["sig"] = s;
       },
       false},
      {"pubkey off the curve",
       [](Json& e) { e["pubkey"] = "eefdea4cdb677750a420fee807eacf21eb9898ae79b9768766e4faa04a2d4a34"; }, false},
  };
  for (const Case& c : cases) {
    Json e = good;
    c.change(e);
    EXPECT_EQ(event_from_json(e), c.passes) << c.what;
  }
  EXPECT_FALSE(event_from_json(parse("[1,2]")));
  // Missing tags read as [] and content that is no text as "".
  Json bare = signed_event(1, Json::array(), "", kNow);
  // The event was signed with empty tags and empty content, so removing the one and spoiling the
  // other must lead back to the very same canonical text and id.
  bare.erase("tags");
  bare["content"] = 5;
  EXPECT_TRUE(event_from_json(bare));
}

TEST(EventMatchesFilter, KindsAuthorsIdsTagConditionsAndTheTimeWindow) {
  // The tags cover three shapes: a text value, no value at all, and a number as value. The filters
  // below compare JSON values, so 5 matches the last one and "5" does not.
  const Json e =
      parse(R"({"id":"aa","pubkey":"pk","created_at":1700000000,"kind":1,"tags":[["t","rvn"],["p"],["n",5]]})");
  const Json fractional = parse(R"({"id":"aa","pubkey":"pk","kind":1.0,"tags":[]})");
  struct Case {
    const char* filter;
    bool matches;
  };
  // Members of a filter must all hold, while one match within a list is enough and an empty list
  // matches nothing. A tag condition that is no list, or a time that is no integer, is ignored:
  // "until":1.5 would otherwise exclude this event. Both ends of the time window belong to it, and
  // the bare p tag matches null because its value is missing.
  const Case cases[] = {
      {"{}", true},
      {"[1]", false},
      {"5", false},
      {R"({"kinds":[1,2]})", true},
      {R"({"kinds":[]})", false},
      {R"({"kinds":["1",1.0]})", false},
      {R"({"authors":["pk"]})", true},
      {R"({"authors":["p"]})", false},
      {R"({"authors":["PK"]})", false},
      {R"({"authors":[]})", false},
      {R"({"ids":["aa"]})", true},
      {R"({"ids":["a"]})", false},
      {R"({"#t":["rvn"]})", true},
      {R"({"#t":["RVN"]})", false},
      {R"({"#t":[]})", false},
      {R"({"#e":[]})", false},
      {R"({"#p":[null]})", true},
      {R"({"#n":["5"]})", false},
      {R"({"#n":[5]})", true},
      {R"({"#t":"rvn"})", true},
      {R"({"since":9999999999,"until":0,"limit":0})", false},
      {R"({"since":1700000000,"until":1700000000})", true},
      {R"({"since":1700000001})", false},
      {R"({"until":1699999999})", false},
      {R"({"since":"1700000001","until":1.5})", true},
      {R"({"kinds":[1],"authors":["pk"],"#t":["x","rvn"]})", true},
      {R"({"kinds":[1],"authors":["pk"],"#t":["x"]})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(event_matches_filter(e, parse(c.filter)), c.matches) << c.filter;
  // A kind written 1.0 is not taken as the integer 1 but compares as -1, which the next line
  // confirms.
  EXPECT_FALSE(event_matches_filter(fractional, parse(R"({"kinds":[1]})")));
  EXPECT_TRUE(event_matches_filter(fractional, parse(R"({"kinds":[-1]})")));
  EXPECT_FALSE(event_matches_filter(parse(R"({"tags":[]})"), parse(R"({"#t":["rvn"]})")));
}

// The expected texts are spelled out here and compared exactly, so a change of wording in the
// checks needs the same change here. This one answers both an event that is too large and one with
// an unknown member.
constexpr const char* kFieldsText = "이벤트가 32 KB를 넘거나 지원하지 않는 필드가 있습니다.";
constexpr const char* kFormText = "이벤트 ID·공개키·서명 모양이 올바르지 않습니다.";
constexpr const char* kKindText =
    "이 가게는 프로필·레이븐 이야기(방 만들기·방 정보 수정 포함)·상품·가게 공지·쪽지·삭제 요청만 중계합니다.";
constexpr const char* kTimeText = "이벤트 시각이 올바르지 않습니다. 기기 시계를 확인해 주세요.";
constexpr const char* kTagCountText = "태그가 너무 많거나 모양이 다릅니다.";
constexpr const char* kTagFormText = "태그는 짧은 글자 목록이어야 합니다.";
constexpr const char* kObjectText = "프로필·방·가게 내용은 JSON 객체여야 합니다.";
constexpr const char* kSignatureText = "이벤트 ID 또는 서명이 맞지 않습니다. 지갑에서 다시 서명해 주세요.";

// Turns the verdict into text, with an empty string for an accepted event, so that one column in a
// table covers both outcomes. The extra kinds are allowed in addition to the usual ones.
std::string checked(const Json& e, std::span<const int64_t> extra = {}) {
  Status s = check_event_json(e, extra);
  return s ? "" : s.message();
}

// The form tests, in their order, on a clock held at kNow.
TEST(CheckEventJson, FormsKindsAndTimes) {
  FixedClock clock(kNow);
  const Json post = signed_event(1, Json::array(), "any text", kNow);
  // Alters a member but keeps the old id and signature. Such a copy would mostly fail the
  // signature check too, so getting the more specific text shows that the form tests come first.
  const auto with = [&](const char* key, Json value) {
    Json e = post;
    e[key] = std::move(value);
    return e;
  };
  const auto without = [&](std::initializer_list<const char*> keys) {
    Json e = post;
    for (const char* k : keys) e.erase(k);
    return e;
  };
  // Signs anew for each time, unlike the helpers above, so that a time within the window can pass
  // the whole check.
  const auto at = [](int64_t t) { return signed_event(1, Json::array(), "x", t); };
  struct Case {
    std::string what;
    Json event;
    std::string message;
  };
  // With both sig and id missing, id is the one reported. The window runs from 604,800 seconds (7
  // days) back to 300 seconds ahead, both ends included. Numbers must be integers in the JSON:
  // 42.0 and a fractional form of kNow are refused although their values would fit.
  const Case cases[] = {
      {"an array", parse("[]"), "이벤트 모양이 올바르지 않습니다."},
      {"no sig and no id", without({"sig", "id"}), "이벤트에 id 가 없습니다."},
      {"no sig", without({"sig"}), "이벤트에 sig 가 없습니다."},
      {"no tags", without({"tags"}), "이벤트에 tags 가 없습니다."},
      {"an eighth member", with("relay", "wss://r.example"), kFieldsText},
      {"id in upper case", with("id", to_upper_unicode(post["id"].get<std::string>())), kFormText},
      {"pubkey of 63", with("pubkey", post["pubkey"].get<std::string>().substr(1)), kFormText},
      {"sig of 130", with("sig", post["sig"].get<std::string>() + "00"), kFormText},
      {"kind 42.0", with("kind", 42.0), kKindText},
      {"kind -1", with("kind", -1), kKindText},
      {"kind 2", with("kind", 2), kKindText},
      {"kind 31402", with("kind", 31402), kKindText},
      {"kind as text", with("kind", "1"), kKindText},
      {"created_at 7 days back", at(kNow - 604'800), ""},
      {"one second earlier", at(kNow - 604'801), kTimeText},
      {"5 minutes ahead", at(kNow + 300), ""},
      {"one second later", at(kNow + 301), kTimeText},
      {"created_at 2^53", with("created_at", int64_t{1} << 53), kTimeText},
      {"created_at negative", with("created_at", -1), kTimeText},
      {"created_at fractional", with("created_at", double(kNow)), kTimeText},
      {"content a number", with("content", 5), "이벤트 내용은 글자여야 합니다."},
      {"tags an object", with("tags", Json::object()), kTagCountText},
      {"content changed after signing", with("content", "any text!"), kSignatureText},
      {"as signed", post, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(checked(c.event), c.message) << c.what;
}

TEST(CheckEventJson, TagsAndTheRuleOfEachKind) {
  FixedClock clock(kNow);
  const auto ev = [](int64_t kind, const char* tags, const std::string& content) {
    return signed_event(kind, parse(tags), content, kNow);
  };
  // Pairs at each limit and one past it: 128 and 129 tags, 2048 and 2049 bytes in an entry. All
  // four events stay far below the size limit, so it cannot be what refuses them.
  Json many = Json::array();
  for (int i = 0; i < 128; ++i) many.push_back(Json::array({"t", "x"}));
  Json too_many = many;
  too_many.push_back(Json::array({"t", "x"}));
  // Json::array is spelled out at both levels because a plain brace list of pairs that begin with
  // a string would become an object.
  Json long_entry = Json::array({Json::array({"t", std::string(2049, 'a')})});
  Json longest_entry = Json::array({Json::array({"t", std::string(2048, 'a')})});
  struct Case {
    std::string what;
    Json event;
    std::string message;
  };
  // Each rule has a row that breaks it and, for most kinds, one that just meets it. An e tag with
  // an empty value or none does not count, but a later one with a value is enough, as in the
  // accepted room post. Content must be a JSON object for kinds 0, 40, 41 and 30078, whereas a
  // product (30402) may carry plain text and needs just its d tag.
  const Case cases[] = {
      {"128 tags", signed_event(1, many, "x", kNow), ""},
      {"129 tags", signed_event(1, too_many, "x", kNow), kTagCountText},
      {"an empty tag", ev(1, "[[]]", "x"), kTagFormText},
      {"a tag of 9 entries", ev(1, R"([["a","1","2","3","4","5","6","7","8"]])", "x"), kTagFormText},
      {"a number in a tag", ev(1, R"([["t",5]])", "x"), kTagFormText},
      {"a 2049-byte entry", signed_event(1, long_entry, "x", kNow), kTagFormText},
      {"a 2048-byte entry", signed_event(1, longest_entry, "x", kNow), ""},
      {"profile", ev(0, "[]", R"({"name":"가게"})"), ""},
      {"profile of an array", ev(0, "[]", "[]"), kObjectText},
      {"deletion with an a tag only", ev(5, R"([["a","30402:pk:x"]])", ""), ""},
      {"deletion without a target", ev(5, R"([["e",""]])", ""), "삭제할 이벤트를 지정해 주세요."},
      {"room creation of text", ev(40, "[]", "room"), kObjectText},
      {"room edit with an array", ev(41, R"([["e","r1"]])", "[]"), "방 정보 수정에는 방 번호와 JSON 내용이 있어야 합니다."},
      {"room edit", ev(41, R"([["e","r1"]])", "{}"), ""},
      {"room post with an empty e", ev(42, R"([["e",""]])", "hi"), "대화방 이벤트를 지정해 주세요."},
      {"room post with a bare e", ev(42, R"([["e"]])", "hi"), "대화방 이벤트를 지정해 주세요."},
      {"room post", ev(42, R"([["e",""],["e","r1"]])", "hi"), ""},
      {"sealed note, empty", ev(1059, R"([["p","k"]])", ""), "쪽지의 받는 사람과 봉함 내용을 확인해 주세요."},
      {"sealed note", ev(1059, R"([["p","k"]])", "sealed"), ""},
      {"shop record of text", ev(30078, R"([["d","shop:CAFE"]])", "x"), kObjectText},
      {"shop record without d", ev(30078, "[]", "{}"), "가게·상품 식별자가 없습니다."},
      {"shop record", ev(30078, R"([["d","shop:CAFE"]])", "{}"), ""},
      {"product without d", ev(30402, "[]", "x"), "가게·상품 식별자가 없습니다."},
      {"product", ev(30402, R"([["d","p1"]])", "x"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(checked(c.event), c.message) << c.what;
}

TEST(CheckEventJson, SizeBoundAndMapKindsOnlyWhenNamed) {
  FixedClock clock(kNow);
  // Id, key and signature have a fixed length and 'x' needs no escape, so every character of
  // content adds exactly one byte. Filling up with 32,768 less this base therefore lands on the
  // limit itself.
  const size_t base = json_write(signed_event(1, Json::array(), "", kNow)).size();
  const Json exact = signed_event(1, Json::array(), std::string(32'768 - base, 'x'), kNow);
  ASSERT_EQ(json_write(exact).size(), 32'768u);
  EXPECT_EQ(checked(exact), "");
  EXPECT_EQ(checked(signed_event(1, Json::array(), std::string(32'769 - base, 'x'), kNow)), kFieldsText);

  const Json place = signed_event(kMapPlaceKind, parse(R"([["d","p"]])"), "{}", kNow);
  // The same event is refused by default and accepted once its kind is passed in. Kind 2 stays
  // refused even then, so the list opens only the kinds it names.
  EXPECT_EQ(checked(place), kKindText);
  const int64_t map_kinds[] = {kMapPlaceKind, kMapUpdateKind};
  EXPECT_EQ(checked(place, map_kinds), "");
  EXPECT_EQ(checked(signed_event(2, Json::array(), "x", kNow), map_kinds), kKindText);
}

TEST(EncodePubkeyFingerprint, CompressedKeysInLowerCaseOnly) {
  const std::string g = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
  auto bytes = hex_decode(g);
  // The fingerprint hashes the 33 decoded bytes of the key, not its 66 hex characters.
  const Hash256 d = sha256(*bytes);
  EXPECT_EQ(encode_pubkey_fingerprint(g), hex_encode(std::string_view(reinterpret_cast<const char*>(d.data()), 32)));
  // The prefix 03 names the other point with the same x, which exists whenever the 02 form does.
  EXPECT_TRUE(encode_pubkey_fingerprint("03" + g.substr(2)));
  // The two adjacent literals join into one entry, the same point in uncompressed form with 130
  // digits. The others have a wrong prefix, upper case, an x that is not on the curve, one byte
  // too few, and no text at all.
  const std::string refused[] = {
      "04" + g.substr(2),
      "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
      "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8",
      to_upper_unicode(g),
      "02eefdea4cdb677750a420fee807eacf21eb9898ae79b9768766e4faa04a2d4a34",
      g.substr(0, 64),
      "",
  };
  for (const std::string& k : refused) EXPECT_FALSE(encode_pubkey_fingerprint(k)) << k;
}

}  // namespace
}  // namespace qs::nostr
