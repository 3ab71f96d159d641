#include "commands/registry.h"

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
  if (form.kind != AnswerForm::Kind::shaped || !form.shape) return {};
  if (answer.kind == Kind::bytes) return "bytes where a value is declared";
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

Registry::Registry() : slots_(kCommandCount) {}

namespace {

// The invoke's reply channel, with every answer checked against the
// entry's declaration on its way out.
Responder checked_reply(Responder reply, std::string command, AnswerForm form, ShapeFaultSink sink) {
  auto inner = std::make_shared<Responder>(std::move(reply));
  return Responder([inner, command = std::move(command), form, sink](InvokeAnswer answer) {
    if (std::string fault = answer_fault(answer, form); !fault.empty())
      sink("answer of " + command, fault);
    inner->answer(std::move(answer));
  });
}

}  // namespace

void Registry::add_entry(std::string_view name, RunMode mode, AnswerForm form, EntryFn fn) {
  auto idx = command_index(name);
  if (!idx) {
    problems_.push_back("not a command name: " + std::string(name));
    return;
  }
  Slot& slot = slots_[*idx];
  if (slot.fn) {
    problems_.push_back("registered twice: " + std::string(name));
    return;
  }
  slot.mode = mode;
  slot.form = form;
  slot.fn = std::move(fn);
}

bool Registry::dispatch(Invoke&& inv) const {
  auto idx = command_index(inv.command);
  if (!idx || !slots_[*idx].fn) return false;
  const Slot& slot = slots_[*idx];
  const bool checked = slot.form.kind == AnswerForm::Kind::shaped || slot.form.kind == AnswerForm::Kind::bytes;
  if (ShapeFaultSink sink = shape_fault_sink(); sink && checked)
    inv.reply = checked_reply(std::move(inv.reply), inv.command, slot.form, sink);
  slot.fn(std::move(inv));
  return true;
}

bool Registry::has(std::string_view name) const {
  auto idx = command_index(name);
  return idx && slots_[*idx].fn;
}

std::optional<RunMode> Registry::run_mode(std::string_view name) const {
  auto idx = command_index(name);
  if (!idx || !slots_[*idx].fn) return std::nullopt;
  return slots_[*idx].mode;
}

std::optional<AnswerForm> Registry::answer_form(std::string_view name) const {
  auto idx = command_index(name);
  if (!idx || !slots_[*idx].fn) return std::nullopt;
  return slots_[*idx].form;
}

std::vector<std::string_view> Registry::registered_names() const {
  std::vector<std::string_view> out;
  auto names = command_names();
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].fn) out.push_back(names[i]);
  return out;
}

void Registry::spawn_task(std::function<void()> job, Invoke& inv) {
  try {
    rt_spawn(std::move(job));
  } catch (const std::exception& e) {
    detail::log_body_exception(inv.command, e.what());
    inv.reply.fail(std::string(kBodyStoppedText));
  }
}

}  // namespace qs
