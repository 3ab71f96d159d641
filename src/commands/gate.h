#pragma once
// The gate in front of the dispatch: the small windows and the standby screen
// keep to their own few commands, and while the application is locked only
// entries marked for it pass. It looks at the calling window's label, the
// command name and the lock flag, never at the arguments.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/shell.h"

namespace qs {

class Registry;

inline constexpr std::string_view kCompanionRefusedText = "타빅 작은 창에서는 이 작업을 할 수 없어요.";
inline constexpr std::string_view kMiniRefusedText = "미니 창에서는 이 작업을 할 수 없어요. 큰 화면을 열어 주세요.";
inline constexpr std::string_view kStandbyRefusedText = "대기화면에서는 이 작업을 할 수 없어요.";
inline constexpr std::string_view kLockedRefusedText = "지갑이 잠겨 있어요. 잠금을 푼 뒤 다시 해 주세요.";

// The refusal text for this call, or none when it may go on to the dispatch.
// `reach` is the entry's (Registry::reach): the companion and mini windows
// take only entries marked for them, the standby screen only leaving it and
// asking its state, and a locked application only entries marked
// `while_locked`; `locked` is read only when the window checks have passed.
std::optional<std::string_view> gate_refusal(std::string_view label, std::string_view command, std::uint8_t reach,
                                             const std::function<bool()>& locked);

struct InvokeHandlerOptions {
  // Answers true while the application is locked; none means never locked.
  std::function<bool()> app_locked;
};

// invoke_gate: refuses the invoke (answering it and returning true) or hands
// it to the registry's dispatch and returns its flag.
bool invoke_gate(Invoke&& inv, const Registry& registry, const InvokeHandlerOptions& options);

// invoke_handler, as the shell's one command handler.
CommandHandler make_invoke_handler(std::shared_ptr<const Registry> registry, InvokeHandlerOptions options = {});

}  // namespace qs
