/*
 * Turns one named argument of an invoke into a typed value, or into a failure that names the
 * command and the key. The work runs in two steps: a member lookup finds the JSON value, then a
 * reader checks and converts it. Many decoders only pick a type for the read templates in the
 * header, while amounts, usize numbers and channels add steps of their own here. The invoke is
 * taken as const, so arguments may be decoded in whatever order suits the caller.
 */
#include "commands/args.h"

#include <charconv>
#include <limits>

namespace qs {

namespace {

// Gives the same kind and wording as the read templates in the header, so a caller sees one form
// of failure whichever path refused the argument.
Error arg_error(const Invoke& inv, std::string_view key, std::string_view detail) {
  return fail(ErrorKind::BadInput, command_arg_failure(inv.command, key, detail));
}

// A number of a width checked by the frame's rules; `expected` names the
// width in the details.
template <class T>
Result<T> unsigned_arg(const Invoke& inv, std::string_view key, const char* expected) {
  auto m = command_arg_member(inv, key);
  if (!m) return std::move(m).take_error();
  std::uint64_t v = 0;
  std::string error;
  // The limit is T's own maximum, so a value that passes fits T and the cast below loses nothing.
  if (!value_unsigned(**m, std::numeric_limits<T>::max(), expected, v, error)) return arg_error(inv, key, error);
  return static_cast<T>(v);
}

template <class T>
Result<std::optional<T>> opt_unsigned_arg(const Invoke& inv, std::string_view key, const char* expected) {
  auto m = command_arg_opt_member(inv, key);
  if (!m) return std::move(m).take_error();
  // An absent argument returns before the number check, which therefore sees only members that are
  // present and not null.
  if (*m == nullptr) return std::optional<T>{};
  std::uint64_t v = 0;
  std::string error;
  if (!value_unsigned(**m, std::numeric_limits<T>::max(), expected, v, error)) return arg_error(inv, key, error);
  return std::optional<T>(static_cast<T>(v));
}

}  // namespace

std::string command_arg_failure(std::string_view command, std::string_view key, std::string_view detail) {
  std::string s = "invalid args `";
  s.append(key);
  s += "` for command `";
  s.append(command);
  s += "`: ";
  s.append(detail);
  return s;
}

// The result points into inv.payload, so it is valid only while the invoke lives and its payload
// stays unchanged.
Result<const Json*> command_arg_member(const Invoke& inv, std::string_view key) {
  if (inv.raw) {
    std::string d = "command " + inv.command + " expected a value for key ";
    d.append(key);
    d += " but the IPC call used a bytes payload";
    return arg_error(inv, key, d);
  }
  // A payload of another JSON type, such as an array, has no keys and ends in the missing key
  // failure below.
  if (inv.payload.is_object()) {
    auto it = inv.payload.find(key);
    if (it != inv.payload.end()) return &*it;
  }
  std::string d = "command " + inv.command + " missing required key ";
  d.append(key);
  return arg_error(inv, key, d);
}

Result<const Json*> command_arg_opt_member(const Invoke& inv, std::string_view key) {
  // The required lookup supplies the bytes payload failure. Without this line a raw invoke would
  // read as one that left the optional argument out.
  if (inv.raw) return command_arg_member(inv, key);
  if (inv.payload.is_object()) {
    auto it = inv.payload.find(key);
    if (it != inv.payload.end() && !it->is_null()) return &*it;
  }
  // This is a success that holds a null pointer, so callers test the Result first and the pointer
  // second.
  return static_cast<const Json*>(nullptr);
}

Result<std::string> command_arg_string(const Invoke& inv, std::string_view key) {
  return command_arg_read<std::string>(inv, key);
}
Result<std::optional<std::string>> command_arg_opt_string(const Invoke& inv, std::string_view key) {
  return command_arg_opt_read<std::string>(inv, key);
}
Result<bool> command_arg_bool(const Invoke& inv, std::string_view key) { return command_arg_read<bool>(inv, key); }
Result<std::optional<bool>> command_arg_opt_bool(const Invoke& inv, std::string_view key) {
  return command_arg_opt_read<bool>(inv, key);
}
Result<std::int64_t> command_arg_i64(const Invoke& inv, std::string_view key) {
  return command_arg_read<std::int64_t>(inv, key);
}
Result<std::optional<std::int64_t>> command_arg_opt_i64(const Invoke& inv, std::string_view key) {
  return command_arg_opt_read<std::int64_t>(inv, key);
}
Result<std::int32_t> command_arg_i32(const Invoke& inv, std::string_view key) {
  return command_arg_read<std::int32_t>(inv, key);
}
Result<std::uint64_t> command_arg_u64(const Invoke& inv, std::string_view key) {
  return command_arg_read<std::uint64_t>(inv, key);
}
Result<std::optional<std::uint64_t>> command_arg_opt_u64(const Invoke& inv, std::string_view key) {
  return command_arg_opt_read<std::uint64_t>(inv, key);
}
// Covers the same 64-bit range as command_arg_u64; the separate helper lets the failure text name
// usize as the expected type.
Result<std::uint64_t> command_arg_usize(const Invoke& inv, std::string_view key) {
  return unsigned_arg<std::uint64_t>(inv, key, "usize");
}
Result<std::optional<std::uint64_t>> command_arg_opt_usize(const Invoke& inv, std::string_view key) {
  return opt_unsigned_arg<std::uint64_t>(inv, key, "usize");
}
Result<std::uint32_t> command_arg_u32(const Invoke& inv, std::string_view key) {
  return command_arg_read<std::uint32_t>(inv, key);
}
Result<std::optional<std::uint32_t>> command_arg_opt_u32(const Invoke& inv, std::string_view key) {
  return command_arg_opt_read<std::uint32_t>(inv, key);
}
Result<std::uint16_t> command_arg_u16(const Invoke& inv, std::string_view key) {
  return command_arg_read<std::uint16_t>(inv, key);
}
Result<std::uint8_t> command_arg_u8(const Invoke& inv, std::string_view key) {
  return command_arg_read<std::uint8_t>(inv, key);
}
Result<double> command_arg_f64(const Invoke& inv, std::string_view key) { return command_arg_read<double>(inv, key); }
Result<std::optional<double>> command_arg_opt_f64(const Invoke& inv, std::string_view key) {
  return command_arg_opt_read<double>(inv, key);
}

Result<Amount> command_arg_amount(const Invoke& inv, std::string_view key) {
  auto rvn = command_arg_f64(inv, key);
  if (!rvn) return std::move(rvn).take_error();
  // A value of the wrong JSON type has already failed in the f64 read; what fails here is a number
  // that gives no amount, and the text quotes it.
  const std::optional<Amount> amount = amount_from_rvn(*rvn);
  if (!amount) return arg_error(inv, key, "invalid value: " + describe_float(*rvn) + ", expected an RVN amount");
  return *amount;
}

Result<std::optional<Amount>> command_arg_opt_amount(const Invoke& inv, std::string_view key) {
  auto m = command_arg_opt_member(inv, key);
  if (!m) return std::move(m).take_error();
  if (*m == nullptr) return std::optional<Amount>{};
  // The member is known to be there and not null, so the required decoder can do the work; it
  // looks the key up again and its failure is passed on.
  auto amount = command_arg_amount(inv, key);
  if (!amount) return std::move(amount).take_error();
  return std::optional<Amount>(*amount);
}

Result<Json> command_arg_value(const Invoke& inv, std::string_view key) {
  auto m = command_arg_member(inv, key);
  if (!m) return std::move(m).take_error();
  // Copies the value, so the answer no longer depends on the invoke's payload.
  return Json(**m);
}

Result<std::optional<Json>> command_arg_opt_value(const Invoke& inv, std::string_view key) {
  auto m = command_arg_opt_member(inv, key);
  if (!m) return std::move(m).take_error();
  if (*m == nullptr) return std::optional<Json>{};
  return std::optional<Json>(**m);
}

Result<std::vector<std::string>> command_arg_string_list(const Invoke& inv, std::string_view key) {
  return command_arg_read<std::vector<std::string>>(inv, key);
}
Result<std::vector<std::optional<std::string>>> command_arg_maybe_string_list(const Invoke& inv,
                                                                              std::string_view key) {
  return command_arg_read<std::vector<std::optional<std::string>>>(inv, key);
}
Result<std::vector<Json>> command_arg_json_list(const Invoke& inv, std::string_view key) {
  return command_arg_read<std::vector<Json>>(inv, key);
}
Result<std::vector<std::uint8_t>> command_arg_byte_list(const Invoke& inv, std::string_view key) {
  return command_arg_read<std::vector<std::uint8_t>>(inv, key);
}
Result<std::optional<std::vector<std::uint8_t>>> command_arg_opt_byte_list(const Invoke& inv,
                                                                           std::string_view key) {
  return command_arg_opt_read<std::vector<std::uint8_t>>(inv, key);
}
Result<std::optional<std::vector<TextPair>>> command_arg_opt_pair_list(const Invoke& inv, std::string_view key) {
  return command_arg_opt_read<std::vector<TextPair>>(inv, key);
}

// Fails when no shell is set, as in a default-built channel; otherwise the window and id together
// pick the receiver.
Status MessageChannel::send(const Json& message) const {
  if (!app) return fail("no shell for the channel");
  return app->send_to_channel(window, id, message);
}

Result<MessageChannel> command_arg_channel(const Invoke& inv, std::string_view key) {
  auto m = command_arg_member(inv, key);
  if (!m) return std::move(m).take_error();
  const Json& v = **m;
  if (!v.is_string()) return arg_error(inv, key, invalid_type_text(v, "a channel"));
  std::string_view s = v.get_ref<const std::string&>();
  std::uint64_t id = 0;
  // The text must be longer than the prefix, so the prefix alone, with no number after it, is
  // refused.
  bool digits = s.size() > kChannelPrefix.size() && s.substr(0, kChannelPrefix.size()) == kChannelPrefix;
  if (digits) {
    auto rest = s.substr(kChannelPrefix.size());
    auto r = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    // Both tests are needed. After the prefix, 42 is read whole and accepted, 42x stops before the
    // x, -1 has no leading digit, and a number past 64 bits sets the error code.
    digits = r.ec == std::errc() && r.ptr == rest.data() + rest.size();
  }
  if (!digits) return arg_error(inv, key, "invalid value: " + describe_unexpected(v) + ", expected a channel");
  // The shell pointer is borrowed from the invoke, so the channel must not be used once that shell
  // is gone.
  return MessageChannel{inv.app, inv.window, id};
}

}  // namespace qs
