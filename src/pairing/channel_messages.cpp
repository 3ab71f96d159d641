/*
 * Checks and builds the JSON messages that a paired phone and the desk exchange, and decides what
 * the desk does with a phone's request. Parsing judges the envelope first and then hands the body
 * to a check chosen by type. Building assembles the same envelope and runs it through that same
 * parser, so an outgoing channel message keeps the rules applied to an incoming one. The decision
 * weighs the phone's permissions against the amount already spent, and returns a short text for
 * the caller to act on. Nothing here remembers anything between calls.
 */
#include "pairing/channel_messages.h"

#include <array>
#include <charconv>
#include <cmath>

#include "base/json.h"
#include "base/reader_reach.h"
#include "pairing/relay_address.h"
#include "pairing/wire_rules.h"

namespace qs::pairing {

namespace {

constexpr std::array<std::string_view, 3> kBothWays = {"ping", "pong", "unpair"};
constexpr std::array<std::string_view, 6> kPhoneOnly = {"view.wallet", "view.certs", "view.sales",
                                                        "req.guestqr", "req.cert",   "req.send"};
// check_message_body reads this list too: each type here except "relays", which has its own check,
// must carry a "re" of the same form as a message id.
constexpr std::array<std::string_view, 6> kDeskOnly = {"view.wallet.r", "view.certs.r", "view.sales.r",
                                                       "req.status",    "denied",       "relays"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view type) {
  for (auto t : list)
    if (t == type) return true;
  return false;
}

// Either passes both inequality tests, so it accepts a type from any of the three lists, while
// FromPhone skips the desk's list and FromDesk skips the phone's. "view.wallet" from the desk is
// therefore an unknown type.
bool type_of_direction(std::string_view type, MessageDirection direction) {
  if (listed(kBothWays, type)) return true;
  if (direction != MessageDirection::FromDesk && listed(kPhoneOnly, type)) return true;
  return direction != MessageDirection::FromPhone && listed(kDeskOnly, type);
}

// The base58 alphabet leaves out 0, I, O and l, which are easily mistaken for one another.
bool base58_char(char c) {
  return (c >= '1' && c <= '9') || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O') ||
         (c >= 'a' && c <= 'z' && c != 'l');
}

bool asset_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::string_view("._#/$~-").find(c) != std::string_view::npos;
}

// Both size limits are inclusive and count bytes. The type test has to come first, because get_ref
// throws on a value that is not a string.
bool text_of_chars(const Json& value, size_t min, size_t max, bool (*ok)(char)) {
  if (!value.is_string()) return false;
  const auto& s = value.get_ref<const std::string&>();
  if (s.size() < min || s.size() > max) return false;
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}

// The pointer leads into `object`, so it is good only while that object lives and is not changed.
const Json* member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool send_body_ok(const Json& body) {
  const Json* to = member(body, "to");
  const Json* amount = member(body, "amount_rvn");
  if (!to || !text_of_chars(*to, 25, 64, base58_char)) return false;
  if (!amount || !amount->is_number()) return false;
  const double a = amount->get<double>();
  // NaN is neither above nor below zero, so the comparison alone would let it through; isfinite
  // stops it.
  if (!std::isfinite(a) || a <= 0) return false;
  // Optional members may be absent, but one that is present must be right: an "asset" of null is
  // refused, since it is not a string.
  if (const Json* asset = member(body, "asset"); asset && !text_of_chars(*asset, 1, 64, asset_char)) return false;
  if (const Json* approved = member(body, "approved_on_phone"); approved && !approved->is_boolean()) return false;
  return true;
}

// A JSON array of texts, or nothing.
std::optional<std::vector<std::string>> texts_of(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : value) {
    // One element that is not a string fails the whole list; nothing is skipped.
    if (!v.is_string()) return std::nullopt;
    out.push_back(v.get<std::string>());
  }
  return out;
}

bool relays_body_ok(const Json& body) {
  // Two members in all, and both found by name below, means that no other member can be present.
  if (body.size() != 2) return false;
  const Json* lan = member(body, "lan");
  const Json* relays = member(body, "relays");
  if (!lan || !relays) return false;
  // "lan" must be there even when there is no LAN relay; null is how that is said.
  if (!lan->is_null() && !(lan->is_string() && lan_relay_url_ok(lan->get_ref<const std::string&>()))) return false;
  const auto list = texts_of(*relays);
  return list && relay_list_ok(*list);
}

}  // namespace

bool check_message_body(std::string_view type, const Json& body) {
  if (!body.is_object()) return false;
  if (type == "req.send") return send_body_ok(body);
  if (type == "relays") return relays_body_ok(body);
  if (listed(kDeskOnly, type)) {
    const Json* re = member(body, "re");
    return re && re->is_string() && is_lower_hex(re->get_ref<const std::string&>(), 32);
  }
  // The remaining types pass with any object, even a type in no list. The type itself is judged by
  // parse_channel_message, and the content of a phone's request by decide_phone_request.
  return true;
}

Error channel_refusal(std::string_view code) {
  Error e = fail(std::string(code));
  e.code = code;
  return e;
}

Status parse_channel_message(const Json& message, MessageDirection direction) {
  if (!message.is_object()) return channel_refusal(kBadMessage);
  QS_READS_OUTSIDE_INPUT();
  // Version and type are judged before the member count, so a message of another version gets the
  // telling answer: {"v": 2} alone is "bad_version", not "bad_message".
  if (!is_version_one(member(message, "v"))) return channel_refusal(kBadVersion);
  const Json* t = member(message, "t");
  if (!t || !t->is_string() || !type_of_direction(t->get_ref<const std::string&>(), direction))
    return channel_refusal(kUnknownType);
  static constexpr std::array<std::string_view, 6> kMembers = {"v", "t", "id", "seq", "ts", "body"};
  // The right count plus the presence of each name means exactly these members. The lookups by []
  // below rely on it, since [] on a const object must not be given a missing key.
  if (message.size() != kMembers.size()) return channel_refusal(kBadMessage);
  for (auto key : kMembers)
    if (!message.contains(key)) return channel_refusal(kBadMessage);
  const Json& id = message["id"];
  const auto seq = whole_number(message["seq"]);
  const auto ts = whole_number(message["ts"]);
  // Sequence numbers start at 1, while a time of 0 is accepted.
  if (!id.is_string() || !is_lower_hex(id.get_ref<const std::string&>(), 32) || !seq || *seq < 1 || !ts || *ts < 0 ||
      !check_message_body(t->get_ref<const std::string&>(), message["body"]))
    return channel_refusal(kBadMessage);
  return {};
}

Result<Json> build_channel_message(std::string_view type, std::string_view id, int64_t seq, int64_t ts, Json body) {
  Json message{{"v", 1}, {"t", std::string(type)}, {"id", std::string(id)}, {"seq", seq}, {"ts", ts},
               {"body", std::move(body)}};
  if (auto s = parse_channel_message(message, MessageDirection::Either); !s) return std::move(s).take_error();
  return message;
}

bool perms_valid(const Json& perms) {
  if (!perms.is_object() || perms.size() != 4) return false;
  const Json* view = member(perms, "view");
  const Json* request = member(perms, "request");
  const Json* money = member(perms, "money");
  const Json* limit = member(perms, "daily_limit_rvn");
  if (!view || !request || !money || !limit) return false;
  if (!view->is_boolean() || !request->is_boolean()) return false;
  if (*money != "phone" && *money != "desktop") return false;
  const auto n = whole_number(*limit);
  // A limit of 0 is valid and leaves no room for automatic sends.
  return n && *n >= 0;
}

Result<Json> build_accept_message(const Json& perms, std::string_view desk_name, const std::optional<std::string>& lan,
                                  const std::vector<std::string>& relays, int64_t ts, int64_t seq) {
  if (!perms_valid(perms) || !pairing_name_ok(desk_name) || (lan && !lan_relay_url_ok(*lan)) ||
      !relay_list_ok(relays) || seq <= 0 || ts < 0 || ts > kMaxWholeNumber || seq > kMaxWholeNumber)
    return fail("bad_accept");
  return Json{{"v", 1},
              {"t", "accept"},
              {"perms", perms},
              {"desk_name", std::string(desk_name)},
              {"lan", lan ? Json(*lan) : Json(nullptr)},
              {"relays", relays},
              {"ts", ts},
              {"seq", seq}};
}

// A missing `re` or `reason` is written as null, so both members are present in each reject.
Result<Json> build_reject_message(const std::optional<std::string>& re, const std::optional<std::string>& reason) {
  if (re && !is_lower_hex(*re, 64)) return fail("bad_reject");
  if (reason && *reason != "code_used" && *reason != "expired" && *reason != "denied") return fail("bad_reject");
  return Json{{"v", 1},
              {"t", "reject"},
              {"re", re ? Json(*re) : Json(nullptr)},
              {"reason", reason ? Json(*reason) : Json(nullptr)}};
}

std::optional<Amount> rvn_amount_units(double rvn) {
  // Written as a negated test so that NaN, for which every comparison is false, is refused along
  // with negative numbers.
  if (!(rvn >= 0)) return std::nullopt;
  const std::optional<Amount> units = amount_from_rvn(rvn, AmountRounding::Exact);
  if (!units) return std::nullopt;
  // Exact takes a binary fraction's leftover (0.1 + 0.2) as its 8 decimals;
  // a phone's amount must be the very number those decimals read back as.
  const std::string decimals = units->fixed8();
  double back = 0;
  // 0.1 + 0.2 is 0.30000000000000004; its decimals "0.30000000" read back as 0.3, so it is
  // refused, while 0.3 itself passes.
  const auto read = std::from_chars(decimals.data(), decimals.data() + decimals.size(), back);
  if (read.ec != std::errc() || back != rvn) return std::nullopt;
  return units;
}

RequestDecision decide_phone_request(const Json& perms, std::string_view type, const Json& body, Amount counted_today) {
  constexpr RequestDecision kNotPermitted{false, "not_permitted"};
  // Broken permissions refuse everything, even a ping. The lookups by [] below also depend on this
  // check.
  if (!perms_valid(perms)) return kNotPermitted;
  const bool view = perms["view"].get<bool>();
  const bool request = perms["request"].get<bool>();
  // These need neither permission, so a phone with both switched off can still ping and unpair.
  if (listed(kBothWays, type)) return {true, "process"};
  if (type == "view.wallet" || type == "view.certs" || type == "view.sales")
    return view ? RequestDecision{true, "process"} : kNotPermitted;
  if (type == "req.guestqr") return request ? RequestDecision{true, "process"} : kNotPermitted;
  if (type == "req.cert") return request ? RequestDecision{true, "desktop_confirm"} : kNotPermitted;
  if (type != "req.send") return {false, "unknown_type"};

  if (!request) return kNotPermitted;
  static const Json kEmpty = Json::object();
  // A body that is not an object is treated as an empty one, so a send then ends as "bad_request".
  const Json& b = body.is_object() ? body : kEmpty;
  const Json* amount = member(b, "amount_rvn");
  const Json* to = member(b, "to");
  const auto units = amount && amount->is_number() ? rvn_amount_units(amount->get<double>()) : std::nullopt;
  if (!units || units->is_zero() || !to || !to->is_string()) return {false, "bad_request"};
  // From here on, whatever does not qualify for an automatic send goes to confirmation at the desk
  // before the limit is looked at; "over_limit" can only meet a send that would otherwise be
  // automatic.
  if (perms["money"] == "desktop") return {true, "desktop_confirm"};
  const Json* approved = member(b, "approved_on_phone");
  if (!approved || *approved != true) return {true, "desktop_confirm"};
  // The daily limit is counted in RVN, so a send that names an asset is never automatic.
  if (member(b, "asset")) return {true, "desktop_confirm"};
  if (counted_today.is_negative()) return kNotPermitted;
  // Reaching the limit exactly is allowed: with a limit of 10 and 7.5 already counted, 2.5 goes
  // through as "auto" and 2.50000001 is "over_limit".
  int64_t limit = whole_number(perms["daily_limit_rvn"]).value_or(0);
  // A limit above 1000 is not cut to 1000 but counts as 0: with 5000 set, any automatic send is
  // "over_limit".
  if (limit > 1000) limit = 0;
  // Both within the supply cap: the sum cannot overflow.
  if (*units + counted_today > Amount::from_sats(limit * Amount::kPerRvn)) return {false, "over_limit"};
  return {true, "auto"};
}

}  // namespace qs::pairing
