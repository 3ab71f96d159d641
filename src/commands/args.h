#pragma once
// Decoding of a command's named arguments from the invoke's payload.
//
// Each decoder takes the invoke (for its command name and payload) and one
// key in lower camel case, and yields the value or the failure text
// "invalid args `<key>` for command `<command>`: <detail>". Required
// arguments fail when the key is missing; optional ones read a missing key
// and JSON null alike as absent. A payload of raw bytes fails every
// argument, optional ones included.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "platform/shell.h"

namespace qs {

// --- failure texts ---

std::string command_arg_failure(std::string_view command, std::string_view key, std::string_view detail);

// --- finding the member ---

// Required argument: the member (JSON null included) or the failure.
Result<const Json*> command_arg_member(const Invoke& inv, std::string_view key);
// Optional argument: the member, or nullptr when missing or null.
Result<const Json*> command_arg_opt_member(const Invoke& inv, std::string_view key);

// Any argument read by the record frame's rules for T (texts, numbers,
// lists, pairs, records with a form): the frame's failure text becomes the
// detail.
template <class T>
Result<T> command_arg_read(const Invoke& inv, std::string_view key) {
  auto m = command_arg_member(inv, key);
  if (!m) return std::move(m).take_error();
  auto r = read_value<T>(**m);
  if (!r) return fail(ErrorKind::BadInput, command_arg_failure(inv.command, key, r.message()));
  return r;
}

template <class T>
Result<std::optional<T>> command_arg_opt_read(const Invoke& inv, std::string_view key) {
  auto m = command_arg_opt_member(inv, key);
  if (!m) return std::move(m).take_error();
  if (*m == nullptr) return std::optional<T>{};
  auto r = read_value<T>(**m);
  if (!r) return fail(ErrorKind::BadInput, command_arg_failure(inv.command, key, r.message()));
  return std::optional<T>(std::move(*r));
}

// --- the decoders ---

Result<std::string> command_arg_string(const Invoke& inv, std::string_view key);
Result<std::optional<std::string>> command_arg_opt_string(const Invoke& inv, std::string_view key);
Result<bool> command_arg_bool(const Invoke& inv, std::string_view key);
Result<std::optional<bool>> command_arg_opt_bool(const Invoke& inv, std::string_view key);
Result<std::int64_t> command_arg_i64(const Invoke& inv, std::string_view key);
Result<std::optional<std::int64_t>> command_arg_opt_i64(const Invoke& inv, std::string_view key);
Result<std::int32_t> command_arg_i32(const Invoke& inv, std::string_view key);
Result<std::uint64_t> command_arg_u64(const Invoke& inv, std::string_view key);
Result<std::optional<std::uint64_t>> command_arg_opt_u64(const Invoke& inv, std::string_view key);
Result<std::uint64_t> command_arg_usize(const Invoke& inv, std::string_view key);
Result<std::optional<std::uint64_t>> command_arg_opt_usize(const Invoke& inv, std::string_view key);
Result<std::uint32_t> command_arg_u32(const Invoke& inv, std::string_view key);
Result<std::optional<std::uint32_t>> command_arg_opt_u32(const Invoke& inv, std::string_view key);
Result<std::uint16_t> command_arg_u16(const Invoke& inv, std::string_view key);
Result<std::uint8_t> command_arg_u8(const Invoke& inv, std::string_view key);
Result<double> command_arg_f64(const Invoke& inv, std::string_view key);
Result<std::optional<double>> command_arg_opt_f64(const Invoke& inv, std::string_view key);
// An RVN amount sent as a JSON number: read as f64 (with its failures),
// then rounded half away from zero to whole satoshi; past the supply cap it
// fails with "invalid value: {number}, expected an RVN amount".
Result<Amount> command_arg_amount(const Invoke& inv, std::string_view key);
// The same, missing or null being none.
Result<std::optional<Amount>> command_arg_opt_amount(const Invoke& inv, std::string_view key);
// Any JSON value, null included.
Result<Json> command_arg_value(const Invoke& inv, std::string_view key);
// Any JSON value but null; null and missing are absent.
Result<std::optional<Json>> command_arg_opt_value(const Invoke& inv, std::string_view key);
Result<std::vector<std::string>> command_arg_string_list(const Invoke& inv, std::string_view key);
// Elements that are null give empty entries.
Result<std::vector<std::optional<std::string>>> command_arg_maybe_string_list(const Invoke& inv,
                                                                              std::string_view key);
Result<std::vector<Json>> command_arg_json_list(const Invoke& inv, std::string_view key);
Result<std::vector<std::uint8_t>> command_arg_byte_list(const Invoke& inv, std::string_view key);
Result<std::optional<std::vector<std::uint8_t>>> command_arg_opt_byte_list(const Invoke& inv, std::string_view key);
using TextPair = std::pair<std::string, std::string>;
Result<std::optional<std::vector<TextPair>>> command_arg_opt_pair_list(const Invoke& inv, std::string_view key);

// A message channel the calling page created and passed as an argument;
// messages sent on it go to that page.
struct MessageChannel {
  Shell* app = nullptr;
  std::string window;
  std::uint64_t id = 0;
  Status send(const Json& message) const;
};
Result<MessageChannel> command_arg_channel(const Invoke& inv, std::string_view key);

// A record argument read whole by the record's reader, whose failure text
// becomes the detail. `Reader` is callable as Result<T>(const Json&).
template <class Reader>
auto command_arg_record(const Invoke& inv, std::string_view key, Reader&& reader)
    -> decltype(reader(std::declval<const Json&>())) {
  auto m = command_arg_member(inv, key);
  if (!m) return std::move(m).take_error();
  auto r = reader(**m);
  if (!r) return fail(ErrorKind::BadInput, command_arg_failure(inv.command, key, r.message()));
  return r;
}

// An array of records, each read by `reader`; the first failing element's
// detail is the detail.
template <class Reader>
auto command_arg_record_list(const Invoke& inv, std::string_view key, Reader&& reader)
    -> Result<std::vector<std::decay_t<decltype(*reader(std::declval<const Json&>()))>>> {
  using T = std::decay_t<decltype(*reader(std::declval<const Json&>()))>;
  auto m = command_arg_member(inv, key);
  if (!m) return std::move(m).take_error();
  const Json& v = **m;
  if (!v.is_array()) return fail(command_arg_failure(inv.command, key, invalid_type_text(v, "a sequence")));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto r = reader(e);
    if (!r) return fail(ErrorKind::BadInput, command_arg_failure(inv.command, key, r.message()));
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace qs
