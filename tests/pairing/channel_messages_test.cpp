/*
 * Checks the pairing messages in tables that pair an input with the code it must give: reading an
 * envelope, building one, building the accept and reject answers, and deciding what a phone's
 * request may do. Many rows take a valid message, body or permission set and change one thing, so
 * the expected code belongs to that change. Errors are compared by their short text code and built
 * messages largely by their exact JSON text. The tests share constants and small builders that
 * return fresh values, so no test depends on another having run.
 */
#include "pairing/channel_messages.h"

#include <string>

#include <gtest/gtest.h>

#include "base/json.h"

namespace qs::pairing {
namespace {

// 32 lower-case characters is an accepted id; the table refuses the same length in upper case.
const std::string kId(32, 'a');
const std::string kTo = "RXissueAssetXXXXXXXXXXXXXXaMgbW9";  // 32 Base58 characters

// Builds the six-member envelope the reader expects. It passes as long as the type, the body and
// the direction fit each other, which makes it the base the rows break.
Json message(const char* type, Json body) {
  return Json{{"v", 1}, {"t", type}, {"id", kId}, {"seq", 1}, {"ts", 1700000000000}, {"body", std::move(body)}};
}

// Folds success and failure into one string so that a table row needs a single expected value; a
// failed parse gives its error code.
std::string read_code(const Json& m, MessageDirection d = MessageDirection::FromPhone) {
  const auto s = parse_channel_message(m, d);
  return s.ok() ? "ok" : s.message();
}

TEST(ChannelMessage, ReadingTable) {
  // Overwrites a member, or adds one when the key is new: "x" makes a seventh member, which the
  // reader refuses.
  auto with = [](const char* key, Json value) {
    Json m = message("ping", Json::object());
    m[key] = std::move(value);
    return m;
  };
  auto without = [](const char* key) {
    Json m = message("ping", Json::object());
    m.erase(key);
    return m;
  };
  const Json send{{"to", kTo}, {"amount_rvn", 1.5}};
  // Copies the valid body before changing it, so one row's change cannot reach the next.
  auto send_with = [&](const char* key, Json value) {
    Json b = send;
    b[key] = std::move(value);
    return message("req.send", b);
  };
  // The smallest accepted relay body: a null LAN address and an empty list, with both members
  // present.
  const Json relays_ok{{"lan", nullptr}, {"relays", Json::array()}};
  struct Case {
    const char* what;
    Json m;
    MessageDirection d;
    const char* code;
  };
  const auto P = MessageDirection::FromPhone;
  const auto D = MessageDirection::FromDesk;
  const Case cases[] = {
      {"ping", message("ping", Json::object()), P, "ok"},
      {"seventh member", with("x", 1), P, "bad_message"},
      {"no ts", without("ts"), P, "bad_message"},
      {"v 2 with an unknown type", [] { Json m = message("nope", Json::object()); m["v"] = 2; return m; }(), P, "bad_version"},
      {"v 1.0", with("v", 1.0), P, "ok"},
      {"no v", without("v"), P, "bad_version"},
      {"req.status from the phone", message("req.status", Json{{"re", kId}}), P, "unknown_type"},
      {"req.send from the desk", message("req.send", send), D, "unknown_type"},
      {"seq 0", with("seq", 0), P, "bad_message"},
      {"seq 1.0", with("seq", 1.0), P, "ok"},
      {"seq 1.5", with("seq", 1.5), P, "bad_message"},
      {"ts -1", with("ts", -1), P, "bad_message"},
      {"upper-case id", with("id", std::string(32, 'A')), P, "bad_message"},
      {"body an array", with("body", Json::array()), P, "bad_message"},
      {"not an object", Json::array(), P, "bad_message"},
      {"send", message("req.send", send), P, "ok"},
      {"send to of 24", send_with("to", kTo.substr(0, 24)), P, "bad_message"},
      {"send to with 0", send_with("to", "0" + kTo.substr(1)), P, "bad_message"},
      {"send to with O", send_with("to", "O" + kTo.substr(1)), P, "bad_message"},
      {"send to with I", send_with("to", "I" + kTo.substr(1)), P, "bad_message"},
      {"send to with l", send_with("to", "l" + kTo.substr(1)), P, "bad_message"},
      {"send amount 0", send_with("amount_rvn", 0), P, "bad_message"},
      {"send amount -1", send_with("amount_rvn", -1), P, "bad_message"},
      {"send amount text", send_with("amount_rvn", "1"), P, "bad_message"},
      {"send lower-case asset", send_with("asset", "MYa"), P, "bad_message"},
      {"send asset", send_with("asset", "MY_ASSET/SUB#T"), P, "ok"},
      {"approved as text", send_with("approved_on_phone", "true"), P, "bad_message"},
      {"relays", message("relays", relays_ok), D, "ok"},
      {"relays third member", message("relays", Json{{"lan", nullptr}, {"relays", Json::array()}, {"x", 1}}), D, "bad_message"},
      {"relays lan number", message("relays", Json{{"lan", 5}, {"relays", Json::array()}}), D, "bad_message"},
      {"relays lan", message("relays", Json{{"lan", "ws://10.0.0.2:8790/api/relay"}, {"relays", Json::array({"wss://r.example.org/relay"})}}), D, "ok"},
      {"denied without re", message("denied", Json::object()), D, "bad_message"},
      {"denied", message("denied", Json{{"re", kId}, {"reason", "busy"}}), D, "ok"},
  };
  // EXPECT lets the remaining rows run after a failure, and the row's name tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(read_code(c.m, c.d), c.code) << c.what;

  const auto built = build_channel_message("req.status", kId, 3, 5, Json{{"re", kId}, {"status", "done"}});
  ASSERT_TRUE(built.ok());
  // Comparing the text pins the member order and the absence of spaces as well as the values.
  EXPECT_EQ(json_write(*built), R"({"v":1,"t":"req.status","id":")" + kId +
                                    R"(","seq":3,"ts":5,"body":{"re":")" + kId + R"(","status":"done"}})");
  // The builder checks the body too: a "denied" without "re" fails here with the same code as when
  // it is read.
  EXPECT_EQ(build_channel_message("denied", kId, 1, 5, Json::object()).message(), "bad_message");
}

// The limit is a Json value, so that rows can pass 10, 10.0, 1.5 or -1 and test how the number
// itself is judged.
Json perms(bool view, bool request, const char* money, Json limit) {
  return Json{{"view", view}, {"request", request}, {"money", money}, {"daily_limit_rvn", std::move(limit)}};
}

TEST(ChannelMessage, AcceptAndReject) {
  const Json p = perms(true, true, "phone", 10);
  const auto accept = build_accept_message(p, "Café Nord", std::string("ws://192.168.0.7:8790/api/relay"),
                                           {"wss://r.example.org/relay"}, 1700000000000, 1);
  ASSERT_TRUE(accept.ok());
  // The last two arguments come out as ts and seq. The accented letter must be written as plain
  // UTF-8, not as an escape.
  EXPECT_EQ(json_write(*accept),
            R"({"v":1,"t":"accept","perms":{"view":true,"request":true,"money":"phone","daily_limit_rvn":10},)"
            R"("desk_name":"Café Nord","lan":"ws://192.168.0.7:8790/api/relay","relays":["wss://r.example.org/relay"],)"
            R"("ts":1700000000000,"seq":1})");
  // Here the sequence number is 0. Numbering starts at 1, as the envelope's own table also
  // requires.
  EXPECT_EQ(build_accept_message(p, "Nord", std::nullopt, {}, 5, 0).message(), "bad_accept");
  EXPECT_EQ(build_accept_message(p, std::string(41, 'n'), std::nullopt, {}, 5, 1).message(), "bad_accept");
  EXPECT_EQ(build_accept_message(perms(true, true, "both", 1), "Nord", std::nullopt, {}, 5, 1).message(), "bad_accept");
  EXPECT_EQ((*build_accept_message(p, "Nord", std::nullopt, {}, 5, 1))["lan"], nullptr);

  EXPECT_EQ(json_write(*build_reject_message(std::nullopt, std::nullopt)), R"({"v":1,"t":"reject","re":null,"reason":null})");
  // Two nulls pass, and so does a 64-character id with a reason. A lone reason and a lone
  // 32-character id are refused below.
  EXPECT_EQ((*build_reject_message(std::string(64, 'f'), std::string("code_used")))["reason"], "code_used");
  EXPECT_EQ(build_reject_message(std::nullopt, std::string("busy")).message(), "bad_reject");
  EXPECT_EQ(build_reject_message(std::string(32, 'f'), std::nullopt).message(), "bad_reject");
}

TEST(PhoneDecision, Table) {
  const Json full = perms(true, true, "phone", 10);
  const Json viewer = perms(true, false, "phone", 10);
  const Json blind = perms(false, true, "desktop", 10);
  // 6 RVN with the phone's approval: under a limit of 10 this can go out automatically as long as
  // no more than 4 RVN is already counted.
  const Json send{{"to", kTo}, {"amount_rvn", 6}, {"approved_on_phone", true}};
  auto send_with = [&](const char* key, Json value) {
    Json b = send;
    // A discarded value stands for "remove this member". Null could not serve, since it is a value
    // a body can really hold.
    if (value.is_discarded())
      b.erase(key);
    else
      b[key] = std::move(value);
    return b;
  };
  const Json gone(Json::value_t::discarded);
  struct Case {
    const char* what;
    Json perms;
    const char* type;
    Json body;
    int64_t today_sats;
    bool allowed;
    const char* text;
  };
  // Permissions are judged before the type, so a malformed set refuses even a ping, while unpair
  // passes with each right switched off. The limit is inclusive: 400,000,000 counted plus
  // 600,000,000 is exactly 10 RVN and goes out, one satoshi more is "over_limit". A limit of 1001
  // refuses even 1 RVN, whereas 1000 allows 1000. A missing approval, an asset or money set to
  // "desktop" does not refuse the send but moves it to confirmation at the desk.
  const Case cases[] = {
      {"ping", full, "ping", Json::object(), 0, true, "process"},
      {"unpair without rights", perms(false, false, "desktop", 0), "unpair", Json::object(), 0, true, "process"},
      {"view", viewer, "view.wallet", Json::object(), 0, true, "process"},
      {"view refused", blind, "view.sales", Json::object(), 0, false, "not_permitted"},
      {"guest QR", full, "req.guestqr", Json::object(), 0, true, "process"},
      {"guest QR refused", viewer, "req.guestqr", Json::object(), 0, false, "not_permitted"},
      {"certificate", full, "req.cert", Json::object(), 0, true, "desktop_confirm"},
      {"unknown", full, "req.nope", Json::object(), 0, false, "unknown_type"},
      {"a fifth perms member", [&] { Json p = full; p["x"] = 1; return p; }(), "ping", Json::object(), 0, false, "not_permitted"},
      {"money other", perms(true, true, "both", 10), "ping", Json::object(), 0, false, "not_permitted"},
      {"limit -1", perms(true, true, "phone", -1), "ping", Json::object(), 0, false, "not_permitted"},
      {"limit 1.5", perms(true, true, "phone", 1.5), "ping", Json::object(), 0, false, "not_permitted"},
      {"6 with 4 counted", full, "req.send", send, 400'000'000, true, "auto"},
      {"6.00000001 with 4 counted", full, "req.send", send_with("amount_rvn", 6.00000001), 400'000'000, false, "over_limit"},
      {"limit 10.0", perms(true, true, "phone", 10.0), "req.send", send, 400'000'000, true, "auto"},
      {"limit 1001", perms(true, true, "phone", 1001), "req.send", send_with("amount_rvn", 1), 0, false, "over_limit"},
      {"limit 1000", perms(true, true, "phone", 1000), "req.send", send_with("amount_rvn", 1000), 0, true, "auto"},
      {"no request right", viewer, "req.send", send, 0, false, "not_permitted"},
      {"too fine", full, "req.send", send_with("amount_rvn", 0.000000001), 0, false, "bad_request"},
      {"amount 0", full, "req.send", send_with("amount_rvn", 0), 0, false, "bad_request"},
      {"no to", full, "req.send", send_with("to", gone), 0, false, "bad_request"},
      {"body not an object", full, "req.send", Json::array(), 0, false, "bad_request"},
      {"not approved on the phone", full, "req.send", send_with("approved_on_phone", false), 0, true, "desktop_confirm"},
      {"approval missing", full, "req.send", send_with("approved_on_phone", gone), 0, true, "desktop_confirm"},
      {"money on the desk", perms(true, true, "desktop", 10), "req.send", send, 0, true, "desktop_confirm"},
      {"asset", full, "req.send", send_with("asset", "SHOP"), 0, true, "desktop_confirm"},
      {"one satoshi left", full, "req.send", send_with("amount_rvn", 0.00000001), 999'999'999, true, "auto"},
      {"today negative", full, "req.send", send, -1, false, "not_permitted"},
  };
  for (const auto& c : cases) {
    const auto d = decide_phone_request(c.perms, c.type, c.body, Amount::from_sats(c.today_sats));
    EXPECT_EQ(d.allowed, c.allowed) << c.what;
    // The text names the next step when the request is allowed and the reason when it is refused,
    // so both fields are compared.
    EXPECT_EQ(d.text, c.text) << c.what;
  }
}

TEST(PhoneDecision, AmountUnits) {
  // The double nearest to an eight-decimal amount converts exactly: 0.1 gives 10,000,000. The sum
  // 0.1 + 0.2 is the next double above 0.3 and gives nothing, so the result is not simply rounded.
  // The largest amount, 21,000,000,000 RVN, is 2.1e18 units and still fits in int64_t; half a coin
  // more is refused, as are infinity and NaN.
  const std::pair<double, std::optional<int64_t>> cases[] = {
      {0.1, 10'000'000},
      {6.00000001, 600'000'001},
      {0, 0},
      {21'000'000'000.0, 2'100'000'000'000'000'000LL},
      {0.123456789, std::nullopt},
      {0.1 + 0.2, std::nullopt},  // within a thousandth of a satoshi of 0.3, yet not 0.3
      {-0.0, 0},
      {-0.5, std::nullopt},
      {21'000'000'000.5, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const auto& [rvn, units] : cases) {
    const auto got = rvn_amount_units(rvn);
    // The amount is unwrapped to a plain optional integer, so "no value" and a number can be
    // compared in one line.
    EXPECT_EQ(got ? std::optional<int64_t>(got->sats()) : std::nullopt, units) << rvn;
  }
}

}  // namespace
}  // namespace qs::pairing
