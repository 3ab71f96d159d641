/*
 * Holds the fixed list of command names and turns a name into its position in that list, or into
 * nothing when the name is unknown. The compiler checks the list and derives a second table from
 * it, so at run time a lookup only reads constants. That table splits the names by length, and
 * command_index does a binary search inside one such group, which works only because the list is
 * sorted. A new name therefore goes in at its sorted place, with kCommandCount raised to match;
 * the derived table follows by itself.
 */
#include "commands/command_names.h"

#include <array>
#include <cstdint>

namespace qs {

namespace {

// Every command of the interface, in byte order.
constexpr std::array<std::string_view, kCommandCount> kNames = {
    "abandon_tx", "add_months", "add_visits", "addr_book", "addr_label", "addr_new", "addr_whose",
    "address_assets", "address_check", "address_history", "address_pool", "address_restrictions",
    "addresses_with_tag", "ai_answer", "ai_answer_any", "ai_ask_owner", "ai_chat",
    "ai_check_connection", "ai_debate", "ai_fill", "ai_image", "ai_models_refresh", "ai_order_read",
    "ai_order_save", "ai_promo", "ai_read_image", "all_local_ips", "api_key_status", "app_lock_now",
    "app_lock_state", "app_unlock", "apply_setup", "artist_check", "artist_profile_get",
    "artist_profile_set", "artist_pubkey", "asset_keep_auto_mine", "asset_keep_reset",
    "asset_keep_set", "asset_keep_state", "asset_kinds", "asset_verify", "asset_verify_file",
    "auto_deliver_web", "auto_disable", "auto_enable", "auto_fulfil", "auto_usage",
    "autostart_audit", "autostart_disable", "autostart_enable", "autostart_get", "autostart_set",
    "autostart_status", "autostart_tidy", "awake_status", "backup_auto", "backup_folders",
    "backup_now", "backup_pass_set", "backup_pass_state", "backup_survey", "backup_zip",
    "booking_cancel", "booking_list", "booking_slots", "boot_report", "broadcast",
    "broadcast_message", "build_menu", "build_metadata", "build_shop_profile", "can_receive",
    "certificate_file_save", "certificate_font_css", "certificate_mark_clear",
    "certificate_mark_save", "certificate_marks", "certificate_sample_open", "certificate_verify_host", "certificate_verify_host_set", "chain_address",
    "chain_broken", "chain_heal", "chain_ipfs_link", "chain_overview", "chain_security",
    "change_passphrase", "channel_leave", "channels_mine", "check_address", "check_alive",
    "check_in", "check_in_lookup", "check_update", "cid_alive", "cloud_folders", "cloud_key_show",
    "cloud_unlock", "companion_bubble", "companion_click", "companion_dismiss", "companion_hold",
    "companion_move", "companion_open_main", "companion_sample", "companion_save",
    "companion_settings", "companion_show", "companion_signal", "conf_options", "conf_read",
    "conf_templates", "conf_write", "confirmation_policy", "content_kind", "counter_confirmations",
    "create_certificate_preview", "create_dropped_fingerprint", "create_dropped_read",
    "create_dropped_read_in", "create_fingerprints", "create_history_begin",
    "create_history_details", "create_history_forget", "create_history_get", "create_history_list",
    "create_history_restart", "create_issue", "create_names_taken", "create_photos_save",
    "create_print", "create_print_many", "create_resolve", "create_resolve_not_sent",
    "create_status", "create_tx_state", "create_unresolved", "creator_cid_read",
    "creator_dropped_list", "creator_dropped_read", "datadir_set", "datadir_status",
    "dbcache_boost", "dbcache_restore", "dbcache_suggest", "default_paths", "delete_api_key",
    "deliver_remote_sale", "detect_gpu", "directions_links", "disk_now", "display_mode_get",
    "display_mode_set", "distance_m", "door_list", "door_log", "door_open", "door_probe",
    "door_remove", "door_save", "electrum_status", "encrypt_wallet", "encryption_state",
    "exclusive_check", "exposure", "extend", "external_drives", "fan_announce", "fan_holders",
    "fan_rooms", "fee_owed", "fee_pay", "fee_rate_get", "fee_rate_set", "fee_read",
    "foreign_spends", "freeze", "fulfil_sale", "gb_overview", "gb_refund_mark", "gb_ship_set",
    "gb_wait_cancel", "gb_window_set", "gpu_presets", "help_round", "holds_asset", "hours_save",
    "identity_adopt_person_key", "identity_paths", "identity_restore_legacy_key", "identity_status",
    "image_save", "inbox", "incoming_payments", "inspect_machine", "install_update",
    "ipfs_add_bundle", "ipfs_add_dropped", "ipfs_add_file", "ipfs_apply_profile",
    "ipfs_config_read", "ipfs_config_write", "ipfs_keep_url", "ipfs_options",
    "ipfs_set_storage_max", "ipfs_status", "is_open", "issue_asset", "issue_many_unique",
    "issue_qualifier", "issue_restricted", "issue_unknown_check", "issue_unknown_clear",
    "issue_unknown_mark", "key_sheet_print", "keypool_fill", "known_pools", "lan_device_disconnect",
    "lan_pair_approve", "lan_pair_offer", "lan_pair_pending", "lan_revocation_update",
    "lan_store_set", "lan_sync_status", "ledger_csv", "ledger_export", "ledger_pending",
    "ledger_range", "ledger_sweep", "list_assets", "list_members", "list_shops", "load_orders",
    "lock_cid_range", "lock_key_export", "lock_key_import", "lock_secret_get", "lock_secret_put",
    "lock_tx_info", "lock_wallet", "logout_all_phones", "mac_miners", "map_check", "map_load",
    "map_presence_now", "map_publish", "map_status", "map_unpublish", "mark_sent",
    "market_chain_tip", "market_http_get", "market_list_assets", "market_purchase_cancel",
    "market_purchase_prepare", "market_purchase_send", "member_groups_assign", "member_groups_get",
    "member_groups_set", "member_memo_add", "member_memo_delete", "member_number",
    "member_privacy_get", "member_privacy_set", "member_privacy_state", "member_save",
    "member_save_precheck", "miner_command", "miner_running", "miner_start", "miner_stop",
    "mini_open_main", "mini_seen", "mini_set", "mini_show", "mini_state", "mining_address",
    "mining_income", "mining_reality", "mining_status", "mode_get", "mode_set", "model_settings",
    "money_status", "move_api_key_to_keychain", "move_cancel", "move_fetch", "move_offer",
    "move_owner_token", "my_channels", "name_taken", "network_state", "new_address",
    "node_identity", "node_log_tail", "node_reachability", "node_rename", "node_status",
    "node_version", "nostr_publish", "note_our_tx", "now_ip", "open_external", "open_for_member",
    "open_share", "open_shop", "order_states", "owner_pin_ready", "owner_tokens",
    "owner_tokens_where", "pairing_approve", "pairing_cancel_qr", "pairing_reject",
    "pairing_request_decline", "pairing_request_done", "pairing_request_open",
    "pairing_set_public_backup", "pairing_show_qr", "pairing_state", "pairing_unpair",
    "pairing_waiting", "parse_coords", "pay_order", "pc_prepare", "peer_add", "peer_help",
    "peer_list", "peer_remove", "pending_claims", "pending_sales", "period_end", "phone_lost_plan",
    "phone_transaction_review", "phone_transaction_send", "pin_add", "pin_list", "pin_my_assets",
    "pin_remove", "power_curve", "preview_send", "price_services_get", "price_services_set", "public_base", "publish_offer", "publish_shop",
    "pubsub_ready", "pubsub_send", "qr_svg", "quote_price", "read_metadata", "rebuild_delivered",
    "rebuild_members", "receive_address", "receive_qr_save", "received_by_address",
    "recent_transactions", "recommend_setup", "recommend_setup_for", "recovery_card",
    "recovery_card_print", "recovery_status", "recv_qr", "refund", "refund_payer",
    "rehearse_confirm", "rehearse_fund", "rehearse_issue", "rehearse_reset", "rehearse_start",
    "rehearse_status", "rehearse_stop", "reindex_arm", "reindex_progress", "reindex_start",
    "reindex_state", "reindex_window", "reissue", "relay_status", "remote_admin_get",
    "remote_admin_set", "remove_member", "repo_size", "report_flush", "report_log_preview",
    "report_parked", "report_send", "restore_apply", "restore_drop_apply", "restore_drop_cancel",
    "restore_drop_inspect", "restore_drop_open", "restore_survey", "retry_remote_completions",
    "reveal_seed", "reward_cancel", "reward_distribute", "reward_now", "reward_ready",
    "reward_request", "reward_requests", "reward_snapshot", "reward_status", "role_catalogue",
    "role_limits", "rotate_role_token", "rvn_rate", "sales_account_balance", "sales_account_reveal",
    "sample_check", "sample_clear", "sample_fill", "save_api_key", "save_custom_provider",
    "save_device_api_key", "save_model", "sellable_assets", "send_ack", "send_asset", "send_fee",
    "send_from", "send_rvn", "service_health", "services_start", "services_status", "services_stop",
    "session_book", "session_cancel", "session_list", "session_remove", "session_save",
    "set_frozen", "set_manual", "set_order_state", "share_targets", "shop_announce",
    "shop_asset_name", "shop_detect_asset", "shop_history", "shop_key_move", "shop_key_move_plan",
    "shop_load", "shop_name_free", "shop_open_now", "shop_pubkey", "shop_refresh", "shop_save",
    "shop_seal_block_set", "shop_seal_state", "shop_setup", "shopkey_origin", "sign_message",
    "split_payment", "staff_refund", "staff_refund_limits", "standby_exit", "standby_open",
    "standby_state", "start_disk_check", "start_phone_server", "stock_left", "store_key_info",
    "store_sign_digest", "subscribe", "suggest_setup", "swap_check", "swap_make_lot", "swap_offer",
    "swap_ready", "swap_take", "sweep_configure", "sweep_hold", "sweep_read", "sweep_run",
    "sync_stalled", "table_qr_sheet", "tag_address", "tags_for_address", "talk_delete_request",
    "talk_make_room", "talk_me", "talk_my_assets", "talk_photo_post", "talk_post",
    "talk_profile_set", "talk_profiles", "talk_read", "talk_replies", "talk_room_meta_set",
    "talk_rooms", "talk_translate", "tavik_agent_chat", "tavik_audit", "tavik_cancel_quit",
    "tavik_consent", "tavik_consent_save", "tavik_finish_quit", "tavik_greeting", "tavik_hide_main",
    "tavik_lifecycle_status", "tavik_prepare_quit", "tavik_public_address",
    "tavik_take_close_request", "tavik_today", "tavik_tool", "tavik_tool_registry",
    "tavik_tts_read", "tavik_tts_status", "tavik_voice_cancel", "tavik_voice_download",
    "tavik_voice_pack_status", "tavik_voice_remove", "theme_read", "theme_save", "ticket_find",
    "ticket_list", "ticket_to_member", "ticket_use", "today_ymd", "trade_get", "trade_list",
    "transfer_ownership", "tunnel_install", "tunnel_start", "tunnel_status", "tunnel_stop",
    "tx_detail", "unclaimed_numbers", "unfreeze", "unlock_for", "unsellable", "untag_address",
    "usb_lock_read", "usb_lock_set", "validate_name", "verify_message", "voice_cancel",
    "voice_consent", "voice_open_microphone_settings", "voice_set_consent", "voice_transcribe",
    "wallet_balance", "wallet_core_export", "wallet_export", "wallet_file_status",
    "wallet_import_apply", "wallet_import_cancel", "wallet_import_prepare", "wallet_link_approve",
    "wallet_link_cancel", "wallet_link_confirm", "wallet_link_inbox", "wallet_link_list",
    "wallet_link_offer", "wallet_link_offer_again", "wallet_link_refuse", "wallet_link_review",
    "wallet_link_revoke", "wallet_link_set_limit", "wallet_lock_state", "wallet_send_signed",
    "wallet_since", "wallet_view", "watch_add", "withdraw_offer", "words_restore_abort",
    "words_restore_check", "words_restore_close", "words_restore_preflight", "words_restore_rescan",
    "words_restore_start", "words_restore_status", "words_restore_undo",
};

// The names grouped by length (byte order kept inside each group), so that a
// lookup jumps on the length and compares only names of that length.
struct ByLength {
  // Holds positions in kNames, not names: first those of the shortest names, then the next length,
  // and so on. Sixteen bits are enough only while the number of commands stays within 65535.
  std::array<std::uint16_t, kCommandCount> order{};
  // The group for length n fills the slots of order from start[n] up to, but not including,
  // start[n + 1]. Lengths run from 0 to kMaxCommandLength, and one more slot closes the last
  // group, hence the + 2.
  std::array<std::uint16_t, kMaxCommandLength + 2> start{};
};

// A counting sort by length: count the names of each length, turn the counts into start positions,
// then place each name. Were the list just extend, freeze and inbox, at positions 0, 1 and 2,
// there would be one name of 5 bytes and two of 6. Then start[5] is 0, start[6] is 1, start[7] is
// 3, and order becomes 2, 0, 1.
constexpr ByLength build_by_length() {
  ByLength t;
  std::array<std::uint16_t, kMaxCommandLength + 2> count{};
  // A name two or more bytes over the limit would index past the end of count, which stops
  // compilation here, before the assertion below is reached.
  for (auto n : kNames) ++count[n.size()];
  std::uint16_t at = 0;
  for (std::size_t len = 0; len <= kMaxCommandLength; ++len) {
    // Recorded before the count is added, so it is the number of names shorter than len. A length
    // that no name has gets the same start as the next length, which makes its group empty.
    t.start[len] = at;
    // The sum of two 16-bit values is an int in C++, so the cast makes the narrowing explicit.
    at = static_cast<std::uint16_t>(at + count[len]);
  }
  // Closes the group of the longest names; a lookup of a name of exactly kMaxCommandLength bytes
  // reads this slot as its upper end.
  t.start[kMaxCommandLength + 1] = at;
  // A working copy, because the next loop moves each group's position forward as it places names,
  // while start must keep the original bounds for lookups.
  std::array<std::uint16_t, kMaxCommandLength + 2> fill = t.start;
  // Walks kNames from front to back and appends to the group, so names of equal length keep their
  // byte order. The binary search in command_index relies on that; filling from the back would
  // reverse each group.
  for (std::size_t i = 0; i < kNames.size(); ++i) t.order[fill[kNames[i].size()]++] = static_cast<std::uint16_t>(i);
  return t;
}

// Being constexpr, the table is complete before the program runs, so lookups need no setup call
// and no lock.
constexpr ByLength kByLength = build_by_length();

// Guards what the lookup takes for granted. It also catches a list shorter than kCommandCount: the
// unfilled entries at the end are empty views, whose length of 0 is below the minimum. A list that
// is too long does not compile in the first place.
constexpr bool names_well_formed() {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    auto n = kNames[i];
    if (n.size() < kMinCommandLength || n.size() > kMaxCommandLength) return false;
    // Strictly less, so a repeated name fails as well as a misplaced one. Underscore sorts before
    // the lowercase letters, which is why shop_setup stands ahead of shopkey_origin, and a name
    // sorts before a longer one that starts with it.
    if (i > 0 && !(kNames[i - 1] < n)) return false;
  }
  return true;
}
// The message spells the limits out as numbers, so it has to be edited along with
// kMinCommandLength and kMaxCommandLength.
static_assert(names_well_formed(), "command names must be 5 to 30 bytes, unique and in byte order");

}  // namespace

// The span views constant storage that lasts as long as the program, so callers may keep it. Its
// order matches the positions that command_index returns.
std::span<const std::string_view> command_names() { return kNames; }

// Returns the position in kNames, not the slot in order. Positions shift when a name is added or
// removed ahead of them, so they are tied to one build of the list. The match is exact, including
// letter case.
std::optional<std::size_t> command_index(std::string_view name) noexcept {
  const std::size_t len = name.size();
  // Must come before the table reads: a name longer than the limit, which may arrive from a
  // caller, would otherwise index past the end of start. An empty name also leaves here.
  if (len < kMinCommandLength || len > kMaxCommandLength) return std::nullopt;
  std::size_t lo = kByLength.start[len];
  // The range is half open. If no command has this length, lo equals hi, the loop is skipped and
  // the name is unknown.
  std::size_t hi = kByLength.start[len + 1];
  while (lo < hi) {
    // Always below hi, so either branch shrinks the range and the loop ends. With the three names
    // above, freeze searches slots 1 to 2, tries slot 2 first and finds position 1 at once; extend
    // is smaller, so it moves to slot 1 and finds position 0.
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::uint16_t idx = kByLength.order[mid];
    // The comparison orders bytes the same way as the < in names_well_formed; a different ordering
    // here could miss names that are in the list.
    const int c = kNames[idx].compare(name);
    if (c == 0) return idx;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return std::nullopt;
}

}  // namespace qs
