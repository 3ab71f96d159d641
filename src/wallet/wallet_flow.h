#pragma once
// How the wallet commands that unlock, lock or spend run without making a
// worker wait for the wallet session, and how they keep a passphrase.
//
// Their entries read like Registry::add's task entries: the arguments are
// decoded in order on a runtime task and the first failure answers the
// invoke. The body then answers through `done`, exactly once, now or later:
// a flow that needs the wallet session hands the rest of its work to the
// session's line (in_wallet_session) and returns. Once decoded, the invoke's
// payload is wiped, since it may hold a passphrase.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "base/json.h"
#include "base/result.h"
#include "commands/registry.h"
#include "crypto/secure.h"
#include "crypto/wipe_json.h"
#include "runtime/runtime.h"
#include "wallet/wallet_session.h"

namespace qs::wallet {

// How a flow answers its command; called exactly once.
using Done = std::function<void(Result<Json>)>;

// A passphrase handed to a command. Wiped when its holder goes; taking one
// over wipes what the move leaves behind in the source.
class Passphrase {
 public:
  Passphrase() = default;
  explicit Passphrase(std::optional<std::string>&& text) : text_(std::move(text)) {
    if (text) secure_wipe(*text);
  }
  explicit Passphrase(std::string&& text) : text_(std::move(text)) { secure_wipe(text); }
  Passphrase(Passphrase&& o) noexcept : text_(std::move(o.text_)) { o.wipe(); }
  Passphrase& operator=(Passphrase&&) = delete;
  Passphrase(const Passphrase&) = delete;
  Passphrase& operator=(const Passphrase&) = delete;
  ~Passphrase() { wipe(); }

  bool given() const { return text_.has_value(); }
  // Only when given().
  const std::string& text() const { return *text_; }
  const std::optional<std::string>& value() const { return text_; }
  void wipe() noexcept {
    if (text_) secure_wipe(*text_);
    text_.reset();
  }

 private:
  std::optional<std::string> text_;
};
using SharedPassphrase = std::shared_ptr<Passphrase>;
inline SharedPassphrase share_passphrase(std::optional<std::string>&& text) {
  return std::make_shared<Passphrase>(std::move(text));
}
inline SharedPassphrase share_passphrase(std::string&& text) { return std::make_shared<Passphrase>(std::move(text)); }

// Runs `step` holding the wallet session, then answers `done` with its
// outcome once the session has ended. A step that throws answers the
// body-stopped text. Never waits on this thread.
void in_wallet_session(Done done, std::function<Result<Json>()> step);

namespace flow_detail {

// The outcome of `step`, or the body-stopped text when it throws.
Result<Json> guarded(std::string_view what, const std::function<Result<Json>()>& step);

template <class Param, class Slot>
bool decode_into(const Invoke& inv, const Param& param, Slot& slot, std::optional<std::string>& error) {
  auto r = param.get(inv);
  if (!r) {
    error = std::move(r).take_error().message;
    return false;
  }
  slot.emplace(std::move(*r));
  wipe_decoded(*r);
  return true;
}

template <class Body, class... Params, std::size_t... I>
void decode_and_run(const std::shared_ptr<Invoke>& held, const std::tuple<Params...>& params, Body& body,
                    std::index_sequence<I...>) {
  std::tuple<std::optional<typename Params::type>...> values;
  // What the body moved out of a slot may have left its bytes there.
  WipedAtEnd wiped(values);
  std::optional<std::string> error;
  // In order; the first failure stops the rest.
  (void)(decode_into(*held, std::get<I>(params), std::get<I>(values), error) && ...);
  wipe_json_value(held->payload);
  if (error) {
    held->reply.fail(std::move(*error));
    return;
  }
  Done done = [held](Result<Json> outcome) { qs::detail::answer_result(held->reply, std::move(outcome)); };
  body(std::move(done), std::move(*std::get<I>(values))...);
}

}  // namespace flow_detail

// Registers a task entry whose body is void(Done, decoded arguments as
// rvalues...), answering `Answer` as Registry::add declares it (the value
// handed to `done` is held to its shape where answers are checked). A body
// that throws before answering answers the body-stopped text. `reach` marks
// where else it may be called from (`while_locked`, ...).
template <class Answer = qs::detail::Undeclared, class Body, class... Params>
void add_flow(Registry& r, std::string_view name, Reach reach, std::tuple<Params...> params, Body body,
              const EntrySource& where = {}) {
  r.add_entry(
      name, RunMode::task | reach, qs::detail::answer_form<Answer>(),
      [params = std::move(params), body = std::move(body)](Invoke&& inv) {
        auto held = std::make_shared<Invoke>(std::move(inv));
        auto job = [params, body, held]() mutable {
          try {
            flow_detail::decode_and_run(held, params, body, std::index_sequence_for<Params...>{});
          } catch (const std::exception& e) {
            qs::detail::log_body_exception(held->command, e.what());
            held->reply.fail(std::string(kBodyStoppedText));
          }
        };
        try {
          rt_spawn(std::move(job));
        } catch (const std::exception& e) {
          qs::detail::log_body_exception(held->command, e.what());
          held->reply.fail(std::string(kBodyStoppedText));
        }
      },
      where);
}
template <class Answer = qs::detail::Undeclared, class Body, class... Params>
void add_flow(Registry& r, std::string_view name, std::tuple<Params...> params, Body body,
              const EntrySource& where = {}) {
  add_flow<Answer>(r, name, Reach::main_window, std::move(params), std::move(body), where);
}
template <class Answer = qs::detail::Undeclared, class Body>
void add_flow(Registry& r, std::string_view name, Body body, const EntrySource& where = {}) {
  add_flow<Answer>(r, name, Reach::main_window, std::tuple<>{}, std::move(body), where);
}
template <class Answer = qs::detail::Undeclared, class Body>
void add_flow(Registry& r, std::string_view name, Reach reach, Body body, const EntrySource& where = {}) {
  add_flow<Answer>(r, name, reach, std::tuple<>{}, std::move(body), where);
}

}  // namespace qs::wallet
