/*
 * Keeps the table of command entries and runs the one an invoke names. Registration fills slots_
 * and collects mistakes in problems_ instead of throwing. dispatch then looks up the slot, wraps
 * the invoke's reply so that answers are checked and failures reworded on their way out, and calls
 * the entry, which answers through that wrapped reply at once or from a runtime task. The maps
 * have no lock, so registration comes before dispatching from other threads.
 */
#include "commands/registry.h"

#include "base/hold_watch.h"
#include "base/log.h"
#include "runtime/runtime.h"

namespace qs {

namespace cmd {
std::string state_not_managed_text(std::string_view key, std::string_view command) {
  std::string s = "state not managed for field `";
  s.append(key);
  s += "` on command `";
  s.append(command);
  s += "`. You must register it with the shell's state().manage() before using this command";
  return s;
}
}  // namespace cmd

std::string answer_fault(const InvokeAnswer& answer, const AnswerForm& form) {
  using Kind = InvokeAnswer::Kind;
  if (answer.is_error()) return {};
  if (form.kind == AnswerForm::Kind::bytes)
    return answer.kind == Kind::bytes ? std::string() : "a value where bytes are declared";
  // Undeclared and free-form entries end here, as does a shaped form that carries no shape, so
  // bytes from them are accepted too.
  if (form.kind != AnswerForm::Kind::shaped || !form.shape) return {};
  if (answer.kind == Kind::bytes) return "bytes where a value is declared";
  if (answer.kind == Kind::written) {
    const auto value = json_parse(answer.text);
    if (!value) return "written text that is not JSON: " + value.message();
    // Parsing alone would let spacing through: `[1, 2]` is valid JSON, but is written back as
    // `[1,2]` and so counts as a departure.
    if (json_write(*value) != answer.text) return "written text that is not the value's compact form";
    return shape_fault(*value, *form.shape);
  }
  return shape_fault(answer.value, *form.shape);
}

namespace detail {
const ValueShape& null_shape() {
  static const ValueShape shape{ValueForm::null, {}, nullptr};
  return shape;
}

void log_body_exception(std::string_view command, const char* what) {
  std::string line = "command ";
  line.append(command);
  line += " stopped: ";
  line += what;
  log_line("commands", line);
}
}  // namespace detail

bool is_command_name(std::string_view name) noexcept {
  if (name.size() < kMinCommandLength || name.size() > kMaxCommandLength) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

namespace {

// The invoke's reply channel, with every answer checked against the
// entry's declaration on its way out.
Responder checked_reply(Responder reply, std::string command, AnswerForm form, ShapeFaultSink sink) {
  return Responder([inner = std::move(reply), command = std::move(command), form, sink](InvokeAnswer answer) mutable {
    // The check only reports: a departing answer still goes out unchanged. It must run before the
    // move below empties the answer.
    if (std::string fault = answer_fault(answer, form); !fault.empty())
      sink("answer of " + command, fault);
    inner.answer(std::move(answer));
  });
}

// The invoke's reply channel, with the failures of a kind that has owner's
// words answered in them, and those of a kind its topic names by their text
// given that name (read before the words replace the text).
Responder worded_reply(Responder reply, std::shared_ptr<const std::map<ErrorKind, Registry::FailureWords>> words,
                       std::shared_ptr<const std::map<ErrorKind, Registry::FailureCode>> codes) {
  return Responder(
      [inner = std::move(reply), words = std::move(words), codes = std::move(codes)](InvokeAnswer answer) mutable {
        if (answer.kind == InvokeAnswer::Kind::error) {
          // A code the body set itself is kept. The lookup has to come before the words are
          // applied, because it reads the original failure text that they overwrite.
          if (codes && answer.error_code.empty())
            if (auto at = codes->find(answer.error_kind); at != codes->end())
              answer.error_code = at->second(answer.error);
          if (words)
            if (auto at = words->find(answer.error_kind); at != words->end()) answer.error = at->second(answer.error);
        }
        inner.answer(std::move(answer));
      });
}

}  // namespace

void Registry::set_failure_words(ErrorKind kind, FailureWords words) {
  // Copies the map and swaps the pointer instead of editing in place: replies already wrapped by
  // dispatch share the old map and keep it unchanged. Setting the same kind again replaces its
  // words.
  auto next = words_ ? std::make_shared<std::map<ErrorKind, FailureWords>>(*words_)
                     : std::make_shared<std::map<ErrorKind, FailureWords>>();
  (*next)[kind] = std::move(words);
  words_ = std::move(next);
}

void Registry::set_failure_code(ErrorKind kind, FailureCode code) {
  auto next = codes_ ? std::make_shared<std::map<ErrorKind, FailureCode>>(*codes_)
                     : std::make_shared<std::map<ErrorKind, FailureCode>>();
  (*next)[kind] = std::move(code);
  codes_ = std::move(next);
}

void Registry::add_entry(std::string_view name, EntryMode mode, AnswerForm form, EntryFn fn, const EntrySource& where) {
  if (!is_command_name(name)) {
    problems_.push_back("not a command name: " + std::string(name));
    return;
  }
  // On a duplicate name try_emplace leaves the first entry as it was, so the earlier registration
  // keeps answering.
  auto [at, added] = slots_.try_emplace(std::string(name));
  if (!added) {
    problems_.push_back("registered twice: " + std::string(name));
    return;
  }
  // Unlike the two mistakes above, this one is only noted; the entry is still registered and runs
  // as a task.
  if (mode.waits == Waits::on_nothing && mode.run != RunMode::at_once)
    problems_.push_back("a task said to wait on nothing: " + std::string(name));
  at->second.mode = mode;
  at->second.form = form;
  at->second.fn = std::move(fn);
  at->second.file = where.file();
}

void Registry::uncalled(std::string_view name, std::string_view reason) {
  // An empty reason short-circuits before anything is stored; on a second mark the first reason
  // stays.
  if (reason.empty() || !uncalled_.try_emplace(std::string(name), std::string(reason)).second)
    problems_.push_back("marked uncalled without a reason, or twice: " + std::string(name));
}

std::string_view Registry::source_file(std::string_view name) const {
  const Slot* slot = find(name);
  return slot ? slot->file : std::string_view{};
}

const Registry::Slot* Registry::find(std::string_view name) const {
  if (!is_command_name(name)) return nullptr;
  auto at = slots_.find(name);
  return at == slots_.end() ? nullptr : &at->second;
}

bool Registry::dispatch(Invoke&& inv) const {
  const Slot* found = find(inv.command);
  if (!found) return false;
  const Slot& slot = *found;
  const bool checked = slot.form.kind == AnswerForm::Kind::shaped || slot.form.kind == AnswerForm::Kind::bytes;
  // The reply is wrapped before the entry runs because a task entry takes the invoke, reply
  // included, away with it. The wording goes on last, so it sees an answer first and the shape
  // check sees it after.
  if (ShapeFaultSink sink = shape_fault_sink(); sink && checked)
    inv.reply = checked_reply(std::move(inv.reply), inv.command, slot.form, sink);
  if (words_ || codes_) inv.reply = worded_reply(std::move(inv.reply), words_, codes_);
  if (slot.mode.waits != Waits::on_nothing) {
    slot.fn(std::move(inv));
    return true;
  }
  // Copied now, since the entry consumes the invoke and the report below still needs the name.
  const std::string name = inv.command;
  const HoldWatch watch;
  slot.fn(std::move(inv));
  // The entry has already run, so this changes nothing for the caller: the hold is logged every
  // time and also told to the sink when one is set.
  if (const auto held = watch.held_past_bound()) {
    const std::string what = "command " + name;
    const std::string fault = "said to wait on nothing, it held its caller " + std::to_string(held->count()) + " ms";
    log_line("commands", what + ": " + fault);
    if (const ShapeFaultSink sink = shape_fault_sink()) sink(what, fault);
  }
  return true;
}

bool Registry::has(std::string_view name) const { return find(name) != nullptr; }

std::optional<RunMode> Registry::run_mode(std::string_view name) const {
  const Slot* slot = find(name);
  if (!slot) return std::nullopt;
  return slot->mode.run;
}

std::uint8_t Registry::reach(std::string_view name) const {
  const Slot* slot = find(name);
  // Zero has no bits set, so gate_refusal turns an unknown name away from the small windows, and
  // from any window while locked, before dispatch can report it missing.
  return slot ? slot->mode.reach : 0;
}

std::optional<AnswerForm> Registry::answer_form(std::string_view name) const {
  const Slot* slot = find(name);
  if (!slot) return std::nullopt;
  return slot->form;
}

std::vector<std::string_view> Registry::registered_names() const {
  std::vector<std::string_view> out;
  out.reserve(slots_.size());
  // The views point at the map's own keys, so they last only as long as the registry does; the
  // map's ordering gives the byte order.
  for (const auto& [name, slot] : slots_) out.push_back(name);
  return out;
}

void Registry::spawn_task(RtTask&& job) {
  try {
    // If this throws, the unrun TaskRun still has pending_ set, and its destructor answers through
    // answer_unstarted. Answering here as well would be a second reply.
    rt_spawn(std::move(job));
  } catch (const std::exception& e) {
    // `job` answers its invoke as it goes.
    log_line("commands", std::string("a task could not start: ") + e.what());
  }
}

// Called from TaskRun's destructor, where an escaping exception would end the process, so
// everything is caught.
void Registry::answer_unstarted(Invoke& inv) noexcept {
  try {
    inv.reply.fail(std::string(kBodyStoppedText));
  } catch (...) {
    // Out of memory for the text itself: the channel stays unanswered.
  }
}

}  // namespace qs
