#include "commands/gate.h"

#include <array>

#include "commands/registry.h"

namespace qs {

namespace {

constexpr std::array<std::string_view, 15> kCompanion = {
    "companion_bubble", "companion_click",   "companion_dismiss",
    "companion_hold",   "companion_move",    "companion_open_main",
    "companion_sample", "companion_save",    "companion_settings",
    "companion_show",   "voice_cancel",      "voice_consent",
    "voice_open_microphone_settings",        "voice_set_consent",
    "voice_transcribe",
};

constexpr std::array<std::string_view, 5> kMini = {
    "mini_open_main", "mini_seen", "mini_set", "mini_show", "mini_state",
};

// Scanned in this order while the application is locked.
constexpr std::array<std::string_view, 84> kLocked = {
    "app_lock_state", "app_unlock", "app_lock_now", "mini_state", "mini_set", "mini_show",
    "mini_open_main", "mini_seen", "display_mode_get", "standby_open", "standby_state",
    "standby_exit", "companion_settings", "companion_open_main", "companion_show",
    "companion_bubble", "companion_sample", "companion_move", "companion_signal",
    "companion_click", "companion_dismiss", "companion_hold", "voice_cancel",
    "tavik_lifecycle_status", "tavik_take_close_request", "tavik_prepare_quit",
    "tavik_finish_quit", "tavik_cancel_quit", "tavik_hide_main", "node_status", "network_state",
    "wallet_balance", "recent_transactions", "wallet_since", "list_assets", "wallet_lock_state",
    "encryption_state", "services_status", "service_health", "money_status", "boot_report",
    "datadir_status", "node_identity", "node_version", "mode_get", "awake_status", "ipfs_status",
    "relay_status", "tunnel_status", "electrum_status", "mining_status", "miner_running",
    "mac_miners", "sync_stalled", "reindex_state", "reindex_progress", "words_restore_status",
    "backup_survey", "backup_pass_state", "autostart_status", "rvn_rate", "today_ymd",
    "check_update", "api_key_status", "model_settings", "ai_order_read", "tavik_consent",
    "shop_load", "ledger_range", "ledger_pending", "pin_list", "owner_tokens",
    "create_fingerprints", "create_history_list", "my_channels", "fee_owed", "sweep_read",
    "map_status", "map_load", "fee_read", "qr_svg", "services_start", "lock_wallet",
    "auto_disable",
};

// Length first, then bytes (string_view equality compares sizes first).
bool listed(std::span<const std::string_view> list, std::string_view name) {
  for (auto n : list)
    if (n == name) return true;
  return false;
}

}  // namespace

std::span<const std::string_view> companion_window_commands() { return kCompanion; }
std::span<const std::string_view> mini_window_commands() { return kMini; }
std::span<const std::string_view> locked_state_commands() { return kLocked; }

bool companion_command_allowed(std::string_view label, std::string_view command) {
  return label != kCompanionWindow || listed(kCompanion, command);
}

bool mini_command_allowed(std::string_view label, std::string_view command) {
  return label != kMiniWindow || listed(kMini, command);
}

std::optional<std::string_view> gate_refusal(std::string_view label, std::string_view command,
                                             const std::function<bool()>& locked) {
  if (!companion_command_allowed(label, command)) return kCompanionRefusedText;
  if (!mini_command_allowed(label, command)) return kMiniRefusedText;
  if (label == kStandbyWindow && command != "standby_exit" && command != "standby_state")
    return kStandbyRefusedText;
  if (!locked || !locked()) return std::nullopt;
  if (listed(kLocked, command)) return std::nullopt;
  return kLockedRefusedText;
}

bool invoke_gate(Invoke&& inv, const Registry& registry, const InvokeHandlerOptions& options) {
  if (auto refusal = gate_refusal(inv.window, inv.command, options.app_locked)) {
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
