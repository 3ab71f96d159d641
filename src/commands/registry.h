#pragma once
// The command registry: one entry per command name, registered by the topic
// that owns the command, and the dispatch that runs an invoke's entry.
//
// A topic registers its commands in one function, each call reading like a
// row of its entry table: the answer it gives, the name, where it runs, the
// arguments and the body.
//
//   using namespace qs::cmd;
//   void register_topic_commands(qs::Registry& r) {
//     r.add<ConfRead>("conf_read", at_once, [] { return conf_read(); });
//     r.add<ReindexWindow>("reindex_window", at_once, args(i64("nowUnix"), i64("tzOffsetMin")),
//                          [](std::int64_t now, std::int64_t tz) { return reindex_window(now, tz); });
//     r.add<SetupApplied>("apply_setup", task, args(value("conf"), text("ipfsProfile")),
//                         [](Json conf, std::string profile) { return apply_setup(conf, profile); });
//     r.add<void>("autostart_disable", at_once, [] { autostart_disable(); });
//     r.add<FreeJson>("node_identity", at_once, [] { return load_or_create_node_json(); });
//     r.add<bool>("tavik_hide_main", at_once, args(app()), [](Shell& app) { return hide_main(app); });
//     r.add<TokenList>("owner_tokens", task, args(state<ServerState>()),
//                      [](ServerState& s) { return owner_tokens(s); });
//   }
//
// Declared answers: the type in angle brackets is what the command answers.
// A record type (base/record.h) or a list, optional or variant of records
// is written by the record writer; bool, std::string and the integer and
// floating types are written as themselves; `void` answers null; RawBytes
// raw bytes; FreeJson marks a value of no fixed shape (a node answer passed
// through, records read from a file as stored). The body returns the
// declared type (or Result<T> of it); a body that still builds a Json value
// may return that, and it is then held to the declared shape where answers
// are checked. Where a test program turned the check on (a shape fault
// sink, base/record.h), every answer of a declared command is checked
// against its type (member names, their order, each value's kind) as it
// goes out, and a departure is reported as a fault of the test that caused
// it. Entries without a declaration (`r.add(...)`) answer as before and are
// not checked.
//
// Argument kinds (namespace qs::cmd): text, opt_text, boolean, opt_boolean,
// i64, opt_i64, i32, u64, opt_u64, usize, opt_usize, u32, opt_u32, u16, u8,
// f64, opt_f64, amount, value, opt_value, text_list, maybe_text_list, json_list,
// byte_list, opt_byte_list, opt_pair_list, channel; read<T> / opt_read<T>
// for records with a form (base/record.h); record(key, reader) and
// record_list(key, reader) for other readers; app() and state<T>() for the
// injected handles, which never read the payload.
//
// Arguments are decoded in the order given; the first failure answers the
// invoke and the body does not run. The body's parameters take the decoded
// values in that order. A body may return: nothing (answers null); Status;
// a record or other kind the record writer knows; Json or anything
// convertible to Json; Result<T> of those; RawBytes; WrittenJson (the
// declared answer's value written by the body itself, where building the
// value first would cost more than the body); or an InvokeAnswer (for the
// rare command that answers otherwise). At-once entries run on the
// calling (event-loop) thread; task entries move the invoke into a detached
// task on the runtime and decode and run there. Every path answers exactly
// once; a body that throws is answered with kBodyStoppedText.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/record_write.h"
#include "base/result.h"
#include "commands/answer_form.h"
#include "commands/args.h"
#include "commands/decoded_wipe.h"
#include "commands/entry_source.h"
#include "platform/shell.h"
#include "runtime/runtime.h"

namespace qs {

enum class RunMode { at_once, task };

// Where an entry may be called from besides the main window: the companion
// and mini windows keep to the entries marked for them, and while the
// application is locked only entries marked `while_locked` pass the gate.
enum class Reach : std::uint8_t { main_window = 0, while_locked = 1, companion = 2, mini = 4 };

// An at-once entry whose body answers from what the process keeps, waiting
// on nothing (the node, a file, a child process, a lock held long), as a
// route answered on a server's lane does: the thread that delivers the
// window's calls is held to it as a lane is (base/hold_watch.h), and one
// that held it is told to the tests' fault sink. Other at-once entries may
// wait as their bodies need.
enum class Waits : std::uint8_t { as_needed, on_nothing };

// How an entry runs, what it waits on and where it may be called from:
// `at_once | waits_on_nothing | while_locked | in_mini`.
struct EntryMode {
  RunMode run = RunMode::at_once;
  std::uint8_t reach = 0;
  Waits waits = Waits::as_needed;
  constexpr EntryMode(RunMode mode) : run(mode) {}  // NOLINT: a bare run mode is the main window's entry
  constexpr bool reaches(Reach r) const { return (reach & static_cast<std::uint8_t>(r)) != 0; }
};
constexpr EntryMode operator|(EntryMode mode, Reach r) {
  mode.reach = static_cast<std::uint8_t>(mode.reach | static_cast<std::uint8_t>(r));
  return mode;
}
constexpr EntryMode operator|(RunMode mode, Reach r) { return EntryMode(mode) | r; }
constexpr EntryMode operator|(EntryMode mode, Waits w) {
  mode.waits = w;
  return mode;
}
constexpr EntryMode operator|(RunMode mode, Waits w) { return EntryMode(mode) | w; }

// Command names: 5 to 30 bytes of a-z, 0-9 and "_". A call naming anything
// else matches no entry.
inline constexpr std::size_t kMinCommandLength = 5;
inline constexpr std::size_t kMaxCommandLength = 30;
bool is_command_name(std::string_view name) noexcept;

// The answer of a body that ended by throwing instead of returning.
inline constexpr std::string_view kBodyStoppedText = "기다리던 일이 도중에 멈췄습니다";

// A body's answer already written as compact JSON text, byte for byte what
// the JSON writer gives for the declared answer's value: the page receives
// it as that value, and where answers are checked it is read back and held
// to the declared shape.
struct WrittenJson {
  std::string text;
};

// Where `answer` departs from `form` ("" when it does not): a value of
// another shape, bytes where a value is declared or the reverse. Failures
// are not checked.
std::string answer_fault(const InvokeAnswer& answer, const AnswerForm& form);

namespace detail {
template <class R>
struct ResultValue;
template <class T>
struct ResultValue<Result<T>> {
  using type = T;
};

template <class R>
struct Unwrapped {
  using type = R;
};
template <class T>
struct Unwrapped<Result<T>> {
  using type = T;
};

// Whether a body returning R gives the declared answer A: A itself (or a
// value that converts to it), a Json value held to A's shape where answers
// are checked, or an InvokeAnswer the body makes itself.
template <class A, class R>
constexpr bool answers_as() {
  using V = typename Unwrapped<R>::type;
  if constexpr (std::is_same_v<A, Undeclared> || std::is_same_v<A, FreeJson> || std::is_same_v<V, InvokeAnswer> ||
                std::is_same_v<V, WrittenJson>)
    return true;
  else if constexpr (std::is_void_v<A>)
    return std::is_void_v<V> || std::is_same_v<V, Json>;
  else
    return std::is_same_v<V, A> || std::is_same_v<V, Json> || std::is_convertible_v<V, A>;
}
template <auto Decoder>
using decoded_t = typename ResultValue<decltype(Decoder(std::declval<const Invoke&>(), std::string_view{}))>::type;
}  // namespace detail

namespace cmd {

inline constexpr RunMode at_once = RunMode::at_once;
inline constexpr RunMode task = RunMode::task;
inline constexpr Waits waits_on_nothing = Waits::on_nothing;
inline constexpr Reach while_locked = Reach::while_locked;
inline constexpr Reach in_companion = Reach::companion;
inline constexpr Reach in_mini = Reach::mini;

// One parameter of an entry: how to take it from the invoke. `T` is what
// the body receives.
template <class T, class Decode>
struct Param {
  using type = T;
  std::string_view key;
  Decode decode;  // Result<T>(const Invoke&, std::string_view key)
  Result<T> get(const Invoke& inv) const { return decode(inv, key); }
};

template <class T, class Decode>
Param<T, Decode> param(std::string_view key, Decode decode) {
  return Param<T, Decode>{key, std::move(decode)};
}



template <auto Decoder>
auto by(std::string_view key) {
  return param<qs::detail::decoded_t<Decoder>>(key, Decoder);
}

// The argument types of the entry tables.
inline auto text(std::string_view k) { return by<command_arg_string>(k); }
inline auto opt_text(std::string_view k) { return by<command_arg_opt_string>(k); }
inline auto boolean(std::string_view k) { return by<command_arg_bool>(k); }
inline auto opt_boolean(std::string_view k) { return by<command_arg_opt_bool>(k); }
inline auto i64(std::string_view k) { return by<command_arg_i64>(k); }
inline auto opt_i64(std::string_view k) { return by<command_arg_opt_i64>(k); }
inline auto i32(std::string_view k) { return by<command_arg_i32>(k); }
inline auto u64(std::string_view k) { return by<command_arg_u64>(k); }
inline auto opt_u64(std::string_view k) { return by<command_arg_opt_u64>(k); }
inline auto usize(std::string_view k) { return by<command_arg_usize>(k); }
inline auto opt_usize(std::string_view k) { return by<command_arg_opt_usize>(k); }
inline auto u32(std::string_view k) { return by<command_arg_u32>(k); }
inline auto opt_u32(std::string_view k) { return by<command_arg_opt_u32>(k); }
inline auto u16(std::string_view k) { return by<command_arg_u16>(k); }
inline auto u8(std::string_view k) { return by<command_arg_u8>(k); }
inline auto f64(std::string_view k) { return by<command_arg_f64>(k); }
inline auto opt_f64(std::string_view k) { return by<command_arg_opt_f64>(k); }
inline auto amount(std::string_view k) { return by<command_arg_amount>(k); }
inline auto opt_amount(std::string_view k) { return by<command_arg_opt_amount>(k); }
inline auto value(std::string_view k) { return by<command_arg_value>(k); }
inline auto opt_value(std::string_view k) { return by<command_arg_opt_value>(k); }
inline auto text_list(std::string_view k) { return by<command_arg_string_list>(k); }
inline auto maybe_text_list(std::string_view k) { return by<command_arg_maybe_string_list>(k); }
inline auto json_list(std::string_view k) { return by<command_arg_json_list>(k); }
inline auto byte_list(std::string_view k) { return by<command_arg_byte_list>(k); }
inline auto opt_byte_list(std::string_view k) { return by<command_arg_opt_byte_list>(k); }
inline auto opt_pair_list(std::string_view k) { return by<command_arg_opt_pair_list>(k); }
inline auto channel(std::string_view k) { return by<command_arg_channel>(k); }

// An argument read by the record frame's rules for T (a record with a
// form, a list of them, ...).
template <class T>
auto read(std::string_view k) {
  return param<T>(k, &command_arg_read<T>);
}
template <class T>
auto opt_read(std::string_view k) {
  return param<std::optional<T>>(k, &command_arg_opt_read<T>);
}

// A record argument read whole: `reader` is Result<T>(const Json&) and its
// failure text becomes the detail.
template <class Reader>
auto record(std::string_view k, Reader reader) {
  using T = std::decay_t<decltype(*reader(std::declval<const Json&>()))>;
  return param<T>(k, [reader](const Invoke& inv, std::string_view key) {
    return command_arg_record(inv, key, reader);
  });
}
template <class Reader>
auto record_list(std::string_view k, Reader reader) {
  using T = std::decay_t<decltype(*reader(std::declval<const Json&>()))>;
  return param<std::vector<T>>(k, [reader](const Invoke& inv, std::string_view key) {
    return command_arg_record_list(inv, key, reader);
  });
}

// The application handle; the payload is never read for it.
inline auto app() {
  return param<std::reference_wrapper<Shell>>(
      "app", [](const Invoke& inv, std::string_view) -> Result<std::reference_wrapper<Shell>> {
        return std::ref(*inv.app);
      });
}

// A managed state value, looked up by type in the shell's registry; the
// body receives T&. The payload is never read for it.
template <class T>
struct StateRef {
  std::shared_ptr<T> ptr;
  operator T&() const { return *ptr; }
};

std::string state_not_managed_text(std::string_view key, std::string_view command);

template <class T>
auto state(std::string_view key = "state") {
  return param<StateRef<T>>(key, [](const Invoke& inv, std::string_view k) -> Result<StateRef<T>> {
    auto p = inv.app ? inv.app->state().template get<T>() : nullptr;
    if (!p) return fail(state_not_managed_text(k, inv.command));
    return StateRef<T>{std::move(p)};
  });
}

template <class... Params>
std::tuple<Params...> args(Params... p) {
  return std::tuple<Params...>(std::move(p)...);
}

}  // namespace cmd

namespace detail {

void log_body_exception(std::string_view command, const char* what);

template <class R>
void answer_result(Responder& reply, R&& r) {
  using T = std::decay_t<R>;
  if constexpr (std::is_same_v<T, InvokeAnswer>) {
    reply.answer(std::forward<R>(r));
  } else if constexpr (std::is_same_v<T, Status>) {
    if (r.ok())
      reply.ok(nullptr);
    else
      reply.fail(std::move(r).take_error());
  } else if constexpr (std::is_same_v<T, RawBytes>) {
    reply.bytes(std::move(r.bytes));
  } else if constexpr (std::is_same_v<T, WrittenJson>) {
    reply.written(std::move(r.text));
  } else if constexpr (requires { typename ResultValue<T>::type; }) {
    if (r.ok())
      answer_result(reply, std::move(r).value());
    else
      reply.fail(std::move(r).take_error());
  } else if constexpr (std::is_same_v<T, Json>) {
    reply.ok(std::forward<R>(r));
  } else if constexpr (writes_record<T>) {
    reply.ok(record_json(std::forward<R>(r)));
  } else {
    reply.ok(Json(std::forward<R>(r)));
  }
}

template <class Body>
void answer_body(Invoke& inv, Body&& run) {
  try {
    using R = decltype(run());
    if constexpr (std::is_void_v<R>) {
      run();
      inv.reply.ok(nullptr);
    } else {
      answer_result(inv.reply, run());
    }
  } catch (const std::exception& e) {
    log_body_exception(inv.command, e.what());
    inv.reply.fail(std::string(kBodyStoppedText));
  } catch (...) {
    log_body_exception(inv.command, "unknown exception");
    inv.reply.fail(std::string(kBodyStoppedText));
  }
}

// Decodes parameter I and goes on with the next, holding the decoded values
// in this chain of frames; at the first failure answers it and stops; after
// the last runs the body and answers its result. Each frame wipes its value
// as it ends.
template <std::size_t I, class Body, class Tuple, class... Done>
void decode_then_run(Invoke& inv, const Tuple& params, Body& body, Done&&... done) {
  if constexpr (I == std::tuple_size_v<Tuple>) {
    answer_body(inv, [&]() -> decltype(auto) { return body(std::forward<Done>(done)...); });
  } else {
    auto r = std::get<I>(params).get(inv);
    if (!r) {
      inv.reply.fail(std::move(r).take_error());
      return;
    }
    WipedAtEnd wiped(*r);
    decode_then_run<I + 1>(inv, params, body, std::forward<Done>(done)..., std::move(*r));
  }
}

template <class Body, class... Params>
void run_entry(Invoke& inv, const std::tuple<Params...>& params, Body& body) {
  try {
    decode_then_run<0>(inv, params, body);
  } catch (const std::exception& e) {  // a decoder that ran out of memory
    log_body_exception(inv.command, e.what());
    inv.reply.fail(std::string(kBodyStoppedText));
  }
}

}  // namespace detail

class Registry {
 public:
  using EntryFn = std::function<void(Invoke&& inv)>;

  // Registers the entry of `name`, answering `Answer` (see the top of this
  // file). A name that is not a command name, or one registered twice, is
  // not registered and is listed in problems().
  // Each entry keeps the source file it was registered from (`where`, which
  // no caller gives), so a test can hold every registration to its topic's
  // commands file.
  template <class Answer = detail::Undeclared, class Body, class... Params>
  void add(std::string_view name, EntryMode mode, std::tuple<Params...> params, Body body,
           const EntrySource& where = {}) {
    static_assert(detail::answers_as<Answer, std::invoke_result_t<Body&, typename Params::type&&...>>(),
                  "the body does not return the declared answer");
    EntryFn fn;
    if (mode.run == RunMode::at_once) {
      fn = [params = std::move(params), body = std::move(body)](Invoke&& inv) mutable {
        detail::run_entry(inv, params, body);
      };
    } else {
      fn = make_task_entry(std::move(params), std::move(body));
    }
    add_entry(name, mode, detail::answer_form<Answer>(), std::move(fn), where);
  }
  template <class Answer = detail::Undeclared, class Body>
  void add(std::string_view name, EntryMode mode, Body body, const EntrySource& where = {}) {
    add<Answer>(name, mode, std::tuple<>{}, std::move(body), where);
  }

  // Adds a ready-made entry that takes the invoke and answers it itself.
  void add_entry(std::string_view name, EntryMode mode, EntryFn fn, const EntrySource& where = {}) {
    add_entry(name, mode, AnswerForm{}, std::move(fn), where);
  }
  void add_entry(std::string_view name, EntryMode mode, AnswerForm form, EntryFn fn, const EntrySource& where = {});

  // invoke_dispatch: runs the entry of the invoke's command and returns true;
  // returns false, leaving the invoke untouched, when the name matches no
  // registered command.
  bool dispatch(Invoke&& inv) const;

  bool has(std::string_view name) const;
  std::optional<RunMode> run_mode(std::string_view name) const;
  // Where the entry of `name` may be called from; an unregistered name
  // reaches only the main window.
  std::uint8_t reach(std::string_view name) const;
  // Every registered name, in byte order.
  std::vector<std::string_view> registered_names() const;
  // What the entry of `name` declared it answers; nothing when unregistered.
  std::optional<AnswerForm> answer_form(std::string_view name) const;
  // The source file the entry of `name` was registered from, as the compiler
  // names it; empty when unregistered.
  std::string_view source_file(std::string_view name) const;
  const std::vector<std::string>& problems() const { return problems_; }

  // A command that no page calls yet says why beside its entry ("no screen
  // yet (...)", "helper: ..."); the test of the pages' calls reads it.
  void uncalled(std::string_view name, std::string_view reason);
  // name -> why no page calls it, for the names marked so.
  const std::map<std::string, std::string, std::less<>>& uncalled_reasons() const { return uncalled_; }

  // What the owner reads in place of a failure text of `kind`, made from
  // that text; set by the topic that knows what the kind means to the owner
  // (the node's words for a node that could not be asked).
  using FailureWords = std::function<std::string(std::string_view text)>;
  void set_failure_words(ErrorKind kind, FailureWords words);
  // The name a failure of `kind` that came without one is answered with,
  // read from its text by the topic that knows the words (the node's
  // refusals): the pages decide by it, never by the text. Empty for none.
  using FailureCode = std::function<std::string_view(std::string_view text)>;
  void set_failure_code(ErrorKind kind, FailureCode code);

 private:
  // One run of a task entry, queued on the runtime as it is (the runtime
  // keeps a closure this size inline): the invoke itself, the entry's
  // decoders, shared by its tasks rather than copied into each (a copy took
  // an allocation per parameter), and a body of its own, as a body may keep
  // state. One dropped before it ran (the runtime could not take it) still
  // answers its invoke.
  template <class Body, class Params>
  class TaskRun {
   public:
    TaskRun(std::shared_ptr<const Params> params, const Body& body, Invoke&& inv)
        : params_(std::move(params)), body_(body), inv_(std::move(inv)) {}
    TaskRun(TaskRun&& o) noexcept(std::is_nothrow_move_constructible_v<Body>)
        : params_(std::move(o.params_)),
          body_(std::move(o.body_)),
          inv_(std::move(o.inv_)),
          pending_(std::exchange(o.pending_, false)) {}
    TaskRun& operator=(TaskRun&&) = delete;
    ~TaskRun() {
      if (pending_) answer_unstarted(inv_);
    }
    void operator()() {
      pending_ = false;
      detail::run_entry(inv_, *params_, body_);
    }

   private:
    std::shared_ptr<const Params> params_;
    Body body_;
    Invoke inv_;
    bool pending_ = true;
  };

  template <class Body, class... Params>
  static EntryFn make_task_entry(std::tuple<Params...> params, Body body) {
    using Tuple = std::tuple<Params...>;
    // A body that keeps nothing leaves the run to the runtime's queue
    // without an allocation; an invoke grown past it would lose that.
    static_assert(!std::is_empty_v<Body> || RtTask::holds_inline<TaskRun<Body, Tuple>>,
                  "a task run no longer fits the runtime's queue");
    auto shared = std::make_shared<const Tuple>(std::move(params));
    return [params = std::move(shared), body = std::move(body)](Invoke&& inv) {
      spawn_task(TaskRun<Body, Tuple>(params, body, std::move(inv)));
    };
  }
  // Starts `job` detached on the runtime; one that cannot start answers its
  // invoke as it is dropped.
  static void spawn_task(RtTask&& job);
  static void answer_unstarted(Invoke& inv) noexcept;

  struct Slot {
    EntryMode mode = RunMode::at_once;
    AnswerForm form;
    EntryFn fn;
    std::string_view file;
  };
  const Slot* find(std::string_view name) const;
  std::map<std::string, Slot, std::less<>> slots_;
  std::vector<std::string> problems_;
  std::map<std::string, std::string, std::less<>> uncalled_;
  std::shared_ptr<const std::map<ErrorKind, FailureWords>> words_;
  std::shared_ptr<const std::map<ErrorKind, FailureCode>> codes_;
};

}  // namespace qs
