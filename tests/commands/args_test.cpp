/*
 * Checks the decoders that pull one named argument out of a command's payload, down to the exact
 * wording of their failures. Each table row goes through make, which parses the payload text into
 * an Invoke, then a decoder wrapped by dec, and finally outcome, which turns the typed result into
 * one string. That common string form lets decoders with different return types share a single
 * table. The last test covers calls that carry raw bytes instead of JSON.
 */
#include "commands/args.h"

#include <gtest/gtest.h>

#include <functional>

namespace qs {
namespace {

// A decoder's outcome as one text: "= <value as JSON>" or the failure text.
template <class T>
std::string outcome(const Result<T>& r) {
  // Failure texts are returned bare. Successes get the "= " prefix, so a decoded string cannot be
  // mistaken for an error.
  if (!r.ok()) return r.message();
  // Must come before the general optional branch: this type is an optional too and would match
  // there. Each pair is written out as a two-element array.
  if constexpr (std::is_same_v<T, std::optional<std::vector<TextPair>>>) {
    if (!*r) return "= absent";
    Json a = Json::array();
    for (const auto& [x, y] : **r) a.push_back(Json::array({x, y}));
    return "= " + json_write(a);
  } else if constexpr (std::is_same_v<T, std::vector<std::optional<std::string>>>) {
    // Here the elements are optional, not the list, so an empty element becomes null and keeps its
    // position.
    Json a = Json::array();
    for (const auto& x : *r) a.push_back(x ? Json(*x) : Json());
    return "= " + json_write(a);
  } else if constexpr (requires { r->has_value(); }) {
    // The requires test compiles only when the decoded value has has_value(), which picks out the
    // optional results. An empty one prints "= absent", which stays distinct from "= null", a JSON
    // null that was actually decoded.
    if (!r->has_value()) return "= absent";
    return "= " + json_write(Json(**r));
  } else {
    // Plain values, including a whole Json, are written as JSON. Text therefore appears in quotes
    // with its spaces kept, and the double 3 as 3.0.
    return "= " + json_write(Json(*r));
  }
}

using Decoder = std::function<std::string(const Invoke&, std::string_view)>;
// Takes the decoder function as a template argument, so each instantiation calls one function
// directly and hides its return type behind the string from outcome. The lambda needs no capture
// for that reason.
template <auto Fn>
Decoder dec() {
  return [](const Invoke& inv, std::string_view key) { return outcome(Fn(inv, key)); };
}

Invoke make(std::string command, std::string_view payload_text) {
  Invoke inv;
  inv.command = std::move(command);
  auto parsed = json_parse(payload_text);
  // A non-fatal check, because ASSERT cannot be used in a function that returns a value. If the
  // text does not parse, the payload keeps its default and the row is reported here.
  EXPECT_TRUE(parsed.ok()) << payload_text;
  if (parsed) inv.payload = std::move(*parsed);
  return inv;
}

// One row: the command name goes into the error text, the payload is raw JSON so that forms such
// as 5.0 and 1e3 reach the parser unchanged, and expected holds the full string from outcome.
struct Case {
  std::string command;
  std::string payload;
  Decoder decode;
  std::string key;
  std::string expected;
};

// Required decoders tell a missing key from a null one: missing has its own message, while null is
// a type error for text. The JSON value decoder accepts null as a value. Optional decoders treat
// missing and null alike as absent, yet still reject a present value of the wrong type, such as 7
// for a comment.
TEST(CommandArgs, DecodeOrFailWithTheExactTexts) {
  // For integers, the wrong kind of number is an "invalid type" and one out of range an "invalid
  // value". So 5.0 and 1e3 fail as floating point even though they are whole, and 300 fails as a
  // u8 by range. Limits are tried on both sides: 4294967295 fits a u32 and 4294967296 does not.
  // List elements follow the same rules: in [0,256] it is 256 that is named. A pair with one
  // element and a pair with three fail with different texts. Quoted strings in messages are
  // escaped again, but é stays as it is.
  const Case cases[] = {
      // Texts.
      {"send_rvn", R"({"amount":1})", dec<command_arg_string>(), "toAddress",
       "invalid args `toAddress` for command `send_rvn`: command send_rvn missing required key toAddress"},
      {"send_rvn", R"({"toAddress":null})", dec<command_arg_string>(), "toAddress",
       "invalid args `toAddress` for command `send_rvn`: invalid type: null, expected a string"},
      {"send_rvn", R"({"toAddress":" R x "})", dec<command_arg_string>(), "toAddress", R"(= " R x ")"},
      {"send_rvn", R"({})", dec<command_arg_opt_string>(), "comment", "= absent"},
      {"send_rvn", R"({"comment":null})", dec<command_arg_opt_string>(), "comment", "= absent"},
      {"send_rvn", R"({"comment":7})", dec<command_arg_opt_string>(), "comment",
       "invalid args `comment` for command `send_rvn`: invalid type: integer `7`, expected a string"},
      {"x_cmd", R"({"s":"a\"b\\c\td\ne\u00e9"})", dec<command_arg_bool>(), "s",
       "invalid args `s` for command `x_cmd`: invalid type: string \"a\\\"b\\\\c\\td\\ne\u00e9\", "
       "expected a boolean"},
      // Keys are exact: snake case is another key.
      {"today_ymd", R"({"now_unix":5})", dec<command_arg_i64>(), "nowUnix",
       "invalid args `nowUnix` for command `today_ymd`: command today_ymd missing required key nowUnix"},
      {"today_ymd", R"({"now_unix":5})", dec<command_arg_opt_i64>(), "nowUnix", "= absent"},
      // Integers.
      {"today_ymd", R"({"nowUnix":5})", dec<command_arg_i64>(), "nowUnix", "= 5"},
      {"today_ymd", R"({"nowUnix":5.5})", dec<command_arg_i64>(), "nowUnix",
       "invalid args `nowUnix` for command `today_ymd`: invalid type: floating point `5.5`, expected i64"},
      {"today_ymd", R"({"nowUnix":5.0})", dec<command_arg_i64>(), "nowUnix",
       "invalid args `nowUnix` for command `today_ymd`: invalid type: floating point `5.0`, expected i64"},
      {"today_ymd", R"({"nowUnix":1e3})", dec<command_arg_i64>(), "nowUnix",
       "invalid args `nowUnix` for command `today_ymd`: invalid type: floating point `1000.0`, expected i64"},
      {"today_ymd", R"({"nowUnix":-9223372036854775808})", dec<command_arg_i64>(), "nowUnix",
       "= -9223372036854775808"},
      {"today_ymd", R"({"nowUnix":9223372036854775808})", dec<command_arg_i64>(), "nowUnix",
       "invalid args `nowUnix` for command `today_ymd`: invalid value: integer `9223372036854775808`, expected i64"},
      {"door_save", R"({"gen":300})", dec<command_arg_u8>(), "gen",
       "invalid args `gen` for command `door_save`: invalid value: integer `300`, expected u8"},
      {"door_save", R"({"gen":-1})", dec<command_arg_u8>(), "gen",
       "invalid args `gen` for command `door_save`: invalid value: integer `-1`, expected u8"},
      {"door_save", R"({"gen":"1"})", dec<command_arg_u8>(), "gen",
       "invalid args `gen` for command `door_save`: invalid type: string \"1\", expected u8"},
      {"incoming_payments", R"({"minConf":0})", dec<command_arg_u32>(), "minConf", "= 0"},
      {"incoming_payments", R"({"minConf":4294967295})", dec<command_arg_u32>(), "minConf", "= 4294967295"},
      {"incoming_payments", R"({"minConf":4294967296})", dec<command_arg_u32>(), "minConf",
       "invalid args `minConf` for command `incoming_payments`: invalid value: integer `4294967296`, expected u32"},
      {"incoming_payments", R"({"minConf":-1})", dec<command_arg_u32>(), "minConf",
       "invalid args `minConf` for command `incoming_payments`: invalid value: integer `-1`, expected u32"},
      {"companion_move", R"({"x":-2147483649})", dec<command_arg_i32>(), "x",
       "invalid args `x` for command `companion_move`: invalid value: integer `-2147483649`, expected i32"},
      {"public_base", R"({"port":65536})", dec<command_arg_u16>(), "port",
       "invalid args `port` for command `public_base`: invalid value: integer `65536`, expected u16"},
      {"is_open", R"({"weekday":-3})", dec<command_arg_usize>(), "weekday",
       "invalid args `weekday` for command `is_open`: invalid value: integer `-3`, expected usize"},
      {"create_print", R"({"index":true})", dec<command_arg_opt_usize>(), "index",
       "invalid args `index` for command `create_print`: invalid type: boolean `true`, expected usize"},
      {"check_alive", R"({"timeoutSecs":18446744073709551615})", dec<command_arg_u64>(), "timeoutSecs",
       "= 18446744073709551615"},
      // Floating point takes integers too.
      {"send_rvn", R"({"amount":3})", dec<command_arg_f64>(), "amount", "= 3.0"},
      {"send_rvn", R"({"amount":"3"})", dec<command_arg_f64>(), "amount",
       "invalid args `amount` for command `send_rvn`: invalid type: string \"3\", expected f64"},
      // Flags.
      {"recommend_setup_for", R"({"shopOnly":"true"})", dec<command_arg_bool>(), "shopOnly",
       "invalid args `shopOnly` for command `recommend_setup_for`: invalid type: string \"true\", expected a boolean"},
      {"recommend_setup_for", R"({"shopOnly":1})", dec<command_arg_bool>(), "shopOnly",
       "invalid args `shopOnly` for command `recommend_setup_for`: invalid type: integer `1`, expected a boolean"},
      {"receive_address", R"({"fresh":null})", dec<command_arg_opt_bool>(), "fresh", "= absent"},
      // JSON values.
      {"apply_setup", R"({"conf":null})", dec<command_arg_value>(), "conf", "= null"},
      {"apply_setup", R"({})", dec<command_arg_value>(), "conf",
       "invalid args `conf` for command `apply_setup`: command apply_setup missing required key conf"},
      {"report_send", R"({"context":null})", dec<command_arg_opt_value>(), "context", "= absent"},
      {"report_send", R"({"context":{"b":1,"a":2}})", dec<command_arg_opt_value>(), "context",
       R"(= {"b":1,"a":2})"},
      // Lists.
      {"create_names_taken", R"({"names":"a"})", dec<command_arg_string_list>(), "names",
       "invalid args `names` for command `create_names_taken`: invalid type: string \"a\", expected a sequence"},
      {"create_names_taken", R"({"names":["a",1]})", dec<command_arg_string_list>(), "names",
       "invalid args `names` for command `create_names_taken`: invalid type: integer `1`, expected a string"},
      {"create_names_taken", R"({"names":[]})", dec<command_arg_string_list>(), "names", "= []"},
      {"create_photos_save", R"({"photos":["a",null]})", dec<command_arg_maybe_string_list>(), "photos",
       R"(= ["a",null])"},
      {"rebuild_delivered", R"({"orders":[null,{"a":1}]})", dec<command_arg_json_list>(), "orders",
       R"(= [null,{"a":1}])"},
      {"voice_transcribe", R"({"audio":[0,255]})", dec<command_arg_byte_list>(), "audio", "= [0,255]"},
      {"voice_transcribe", R"({"audio":[0,256]})", dec<command_arg_byte_list>(), "audio",
       "invalid args `audio` for command `voice_transcribe`: invalid value: integer `256`, expected u8"},
      {"talk_photo_post", R"({"bytes":null})", dec<command_arg_opt_byte_list>(), "bytes", "= absent"},
      {"member_groups_set", R"({"renames":[["a","b"]]})", dec<command_arg_opt_pair_list>(), "renames",
       R"(= [["a","b"]])"},
      {"member_groups_set", R"({"renames":[["a"]]})", dec<command_arg_opt_pair_list>(), "renames",
       "invalid args `renames` for command `member_groups_set`: invalid length 1, expected a tuple of size 2"},
      {"member_groups_set", R"({"renames":[["a","b","c"]]})", dec<command_arg_opt_pair_list>(), "renames",
       "invalid args `renames` for command `member_groups_set`: invalid length 3, expected fewer elements in array"},
      // Payloads that are no object: required keys are missing, optional ones absent.
      {"today_ymd", "null", dec<command_arg_i64>(), "nowUnix",
       "invalid args `nowUnix` for command `today_ymd`: command today_ymd missing required key nowUnix"},
      {"today_ymd", "5", dec<command_arg_opt_i64>(), "nowUnix", "= absent"},
      {"today_ymd", R"("x")", dec<command_arg_value>(), "nowUnix",
       "invalid args `nowUnix` for command `today_ymd`: command today_ymd missing required key nowUnix"},
      // A repeated member counts with its later value.
      {"today_ymd", R"({"nowUnix":"a","nowUnix":6})", dec<command_arg_i64>(), "nowUnix", "= 6"},
  };
  for (const auto& c : cases) {
    // A fresh Invoke for each row, so nothing carries over between payloads.
    Invoke inv = make(c.command, c.payload);
    // Command and payload are added to the message because many rows share a command and key.
    EXPECT_EQ(c.decode(inv, c.key), c.expected) << c.command << " " << c.payload;
  }
}

TEST(CommandArgs, ARawBytesPayloadFailsEveryArgumentOptionalOnesToo) {
  Invoke inv;
  inv.command = "voice_transcribe";
  // Setting raw marks the call as carrying bytes. The payload member is left alone, so the failure
  // comes from the kind of call and not from a missing key.
  inv.raw = std::vector<std::uint8_t>{1, 2, 3};
  const std::string expected =
      "invalid args `audio` for command `voice_transcribe`: command voice_transcribe expected a value for key "
      "audio but the IPC call used a bytes payload";
  EXPECT_EQ(outcome(command_arg_byte_list(inv, "audio")), expected);
  // The optional decoders must not report absent here. That would hide the fact that arguments
  // cannot be read from such a call.
  EXPECT_EQ(outcome(command_arg_opt_byte_list(inv, "audio")), expected);
  EXPECT_EQ(outcome(command_arg_opt_value(inv, "audio")), expected);
}

}  // namespace
}  // namespace qs
