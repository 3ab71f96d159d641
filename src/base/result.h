#pragma once
// Result<T>: a value or a failure. Failures are values, never thrown: an
// Error is a kind that callers decide on and a text shown as it is.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace qs {

// What a failure means to a caller that acts on it. Most failures are
// Failed: their text is all there is to them. A kind exists only where some
// caller decides by it; the shop server's routes also take their status
// from it (shop_server/json_replies.h). Never decide by comparing texts.
enum class ErrorKind : std::uint8_t {
  Failed,
  BadInput,            // the request itself is wrong
  NotFound,            // nothing there: a missing file (ENOENT), an unknown record
  AlreadyExists,       // a file of that name is already there (EEXIST)
  Conflict,            // the state stands in the way: taken, sold out, moved on
  Busy,                // too many at once: try again in a moment
  Unavailable,         // not ready to serve yet
  UnreadableNotSaved,  // the file on disk could not be read, so nothing replaced it
  Locked,              // locked: the wallet with no passphrase given, or the program's app lock
  WrongPassphrase,     // the node turned the wallet passphrase down
  NodeRefused,         // the node judged the call and refused it: nothing was done
  SentUnknown,         // a write may have reached the node: never send it again
  Upstream,            // the node or another service could not be asked or answered badly
  NodeUnreachable,     // the node could not be asked: no credentials, no connection, not its answer
  NoCommand,           // no command of that name: the shell's answer, which the pages learn from
  PayoutUnconfirmed,   // an earlier payout's outcome is unknown: none of its kind goes out until it is settled
};

// The kind's name as the pages read it beside a failure's text.
constexpr std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Failed: return "Failed";
    case ErrorKind::BadInput: return "BadInput";
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::AlreadyExists: return "AlreadyExists";
    case ErrorKind::Conflict: return "Conflict";
    case ErrorKind::Busy: return "Busy";
    case ErrorKind::Unavailable: return "Unavailable";
    case ErrorKind::UnreadableNotSaved: return "UnreadableNotSaved";
    case ErrorKind::Locked: return "Locked";
    case ErrorKind::WrongPassphrase: return "WrongPassphrase";
    case ErrorKind::NodeRefused: return "NodeRefused";
    case ErrorKind::SentUnknown: return "SentUnknown";
    case ErrorKind::Upstream: return "Upstream";
    case ErrorKind::NodeUnreachable: return "NodeUnreachable";
    case ErrorKind::NoCommand: return "NoCommand";
    case ErrorKind::PayoutUnconfirmed: return "PayoutUnconfirmed";
  }
  return "Failed";
}

// The opening of every sent-unknown text: the pages look for it.
inline constexpr std::string_view kSentUnknownPrefix = "SENT_UNKNOWN: ";

struct Error {
  ErrorKind kind = ErrorKind::Failed;
  std::string message;
  int os_code = 0;  // the system's error number, when the failure is the system's
  // A topic's name for the refusal where a caller answers it by name (the
  // door pages read the member book's "NOT_MEMBER", ...); empty otherwise.
  std::string_view code;
};

inline Error fail(std::string message) { return Error{ErrorKind::Failed, std::move(message)}; }
// A SentUnknown failure is made by sent_unknown_error, which writes its text.
inline Error fail(ErrorKind kind, std::string message) { return Error{kind, std::move(message)}; }
// A failure passed on under the caller's words: `prefix` opens its text and
// everything else (kind, code, os number) stays, so callers still decide by
// it. A sent-unknown text keeps its opening first.
Error fail(std::string_view prefix, const Error& cause);

// The one place the sent-unknown text is written: the prefix, then the
// owner's text. The kind decides; the text travels whole to the interface.
inline std::string sent_unknown_message(std::string_view text) {
  std::string out(kSentUnknownPrefix);
  out.append(text);
  return out;
}
inline Error sent_unknown_error(std::string_view text) {
  return Error{ErrorKind::SentUnknown, sent_unknown_message(text)};
}

// Empties a JSON value's containers from the leaves up. nlohmann's own
// teardown first moves every element of every container onto a stack of its
// own; a document read and dropped whole goes faster this way. Defined
// beside the reader.
void json_drop_contents(nlohmann::ordered_json& value) noexcept;

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}
  Result(const Result&) = default;
  Result(Result&&) = default;
  Result& operator=(const Result&) = default;
  Result& operator=(Result&&) = default;
  ~Result() {
    if constexpr (std::is_same_v<T, nlohmann::ordered_json>)
      if (v_.index() == 0) json_drop_contents(std::get<0>(v_));
  }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The failure whole; its text is message(). An Error converts to no
  // text, so passing it on as a new plain failure cannot happen unseen.
  const Error& error() const { return std::get<1>(v_); }
  const std::string& message() const { return std::get<1>(v_).message; }
  ErrorKind error_kind() const { return std::get<1>(v_).kind; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : err_(std::move(e)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return err_; }
  const std::string& message() const { return err_.message; }
  ErrorKind error_kind() const { return err_.kind; }
  Error take_error() && { return std::move(err_); }

 private:
  Error err_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace qs
