/*
 * Ties the display topic to the rest of the program through one subsystem record holding two
 * functions. The first fills the command registry, pairing names with functions that take the
 * shell and, for some, a decoded record or flag. The second hands callbacks to the companion and
 * the app lock, so control also enters from the tray menu, from the lock and from the shop's
 * orders. Nothing is kept here; settings and windows belong to the functions called.
 */
#include "display/display_commands.h"

#include "commands/registry.h"
#include "companion/companion_notices.h"
#include "companion/companion_setup.h"
#include "companion/companion_window.h"
#include "display/display_mode.h"
#include "display/health.h"
#include "display/mini_menu.h"
#include "display/mini_snapshot.h"
#include "display/mini_watch.h"
#include "display/mini_window.h"
#include "display/standby.h"
#include "keystore/app_lock.h"
#include "node/service_health.h"

namespace qs::display {

namespace {

using namespace qs::cmd;

void register_display_commands(Registry& r) {
  r.add<DisplayAnswer>("display_mode_get", at_once | while_locked, args(app()),
                       [](Shell& a) { return display_mode_answer(a, current_display_settings(a)); });
  // The one command here without while_locked: reading the mode carries that flag, changing it
  // does not.
  r.add<DisplayAnswer>("display_mode_set", task, args(app(), read<DisplayPrefs>("prefs")),
                       [](Shell& a, DisplayPrefs prefs) { return set_display_settings(a, prefs); });
  r.add<MiniState>("mini_state", at_once | while_locked | in_mini, args(app()), [](Shell& a) { return mini_state(a); });
  r.add<MiniSetAnswer>("mini_set", at_once | while_locked | in_mini, args(app(), read<MiniPrefs>("prefs")),
                       [](Shell& a, MiniPrefs prefs) { return mini_set(a, prefs); });
  r.add<void>("mini_show", task | while_locked | in_mini, args(app(), boolean("visible")),
              [](Shell& a, bool visible) { return visible ? show_mini_window(a) : hide_mini_window(a); });
  r.add<void>("mini_seen", at_once | while_locked | in_mini, args(app()), [](Shell& a) { mini_seen(a); });
  r.add<void>("mini_open_main", task | while_locked | in_mini, args(app()),
              [](Shell& a) { return assistant::open_main_window(a); });
  r.add<void>("standby_open", task | while_locked, args(app()), [](Shell& a) { return enter_standby(a); });
  r.add<void>("standby_exit", task | while_locked, args(app()), [](Shell& a) { return leave_standby(a); });
  r.add<StandbyState>("standby_state", at_once | while_locked, args(app()), [](Shell& a) { return standby_state(a); });
  // Takes no shell, since the answer comes from node calls and the developer share alone. Those
  // calls run one after the other and can wait on the node.
  r.add<MoneyStatus>("money_status", task | while_locked, [] { return money_status(); });
  r.add<node::ServiceHealth>("service_health", task | while_locked, args(boolean("phoneOn"), boolean("tunnelOn")),
                             [](bool phone, bool tunnel) { return node::service_health(phone, tunnel); });
}

// The "Display" submenu of the companion's tray menu, whether the main
// window stays closed at start, and the orders for the mini window.
void install_display() {
  assistant::set_companion_menu_extras({
      .mini_entry = build_mini_menu,
      .display_mode_entries = add_display_mode_entries,
      .mini_event = handle_mini_menu,
      .display_mode_event = on_display_menu_event,
      .display_mode_is_not_window = saved_mode_is_not_window,
  });
  // The same refresh that ends a mode change, so both paths redraw standby through one function.
  keystore::set_app_lock_listener(standby_refresh);
  // The shop's orders wait in the watcher for its next notice.
  assistant::set_companion_order_listener([] {
    // With no handle there is no shell to push through, so the call does nothing.
    if (Shell* app = mini_app_handle()) push_order_alert(*app);
  });
}

}  // namespace

Subsystem display_subsystem() {
  return {.name = "display", .register_commands = register_display_commands, .install = install_display};
}

}  // namespace qs::display
