/*
 * Decides whether a window's call may run. gate_refusal weighs label, reach bits and lock state;
 * invoke_gate then either answers the refusal or dispatches. make_invoke_handler wraps this in a
 * callback that shares ownership of the registry.
 */
#include "commands/gate.h"

#include "commands/registry.h"

namespace qs {

std::optional<std::string_view> gate_refusal(std::string_view label, std::string_view command, std::uint8_t reach,
                                             const std::function<bool()>& locked) {
  // The run mode merely carries the bits: reach 3 passes the companion test (3 & 2) but fails the
  // mini one (3 & 4).
  const EntryMode entry = EntryMode(RunMode::at_once) | Reach{reach};
  if (label == kCompanionWindow && !entry.reaches(Reach::companion)) return kCompanionRefusedText;
  if (label == kMiniWindow && !entry.reaches(Reach::mini)) return kMiniRefusedText;
  // These two names still need while_locked below when the application is locked.
  if (label == kStandbyWindow && command != "standby_exit" && command != "standby_state")
    return kStandbyRefusedText;
  if (!locked || !locked()) return std::nullopt;
  if (entry.reaches(Reach::while_locked)) return std::nullopt;
  return kLockedRefusedText;
}

bool invoke_gate(Invoke&& inv, const Registry& registry, const InvokeHandlerOptions& options) {
  if (auto refusal = gate_refusal(inv.window, inv.command, registry.reach(inv.command), options.app_locked)) {
    inv.reply.fail(std::string(*refusal));
    return true;
  }
  return registry.dispatch(std::move(inv));
}

CommandHandler make_invoke_handler(std::shared_ptr<const Registry> registry, InvokeHandlerOptions options) {
  return [registry = std::move(registry), options = std::move(options)](Invoke&& inv) {
    return invoke_gate(std::move(inv), *registry, options);
  };
}

}  // namespace qs
