#include "companion/companion_commands.h"

#include "base/clock.h"
#include "commands/registry.h"
#include "companion/companion_control.h"
#include "companion/companion_window.h"

namespace qs::assistant {

using namespace qs::cmd;

namespace {

void register_companion_commands(Registry& r) {
  r.add<CompanionState>("companion_settings", at_once | while_locked | in_companion, args(app()),
                        [](Shell& a) { return companion_settings_state(a); });
  r.add<void>("companion_save", at_once | in_companion, args(app(), read<Settings>("value")),
              [](Shell& a, Settings v) { return companion_save(a, std::move(v)); });
  r.add<CompanionPoint>(
      "companion_move", at_once | while_locked | in_companion, args(app(), i32("x"), i32("y"), boolean("save")),
      [](Shell& a, std::int32_t x, std::int32_t y, bool save) { return companion_move(a, x, y, save); });
  r.add<void>("companion_bubble", at_once | while_locked | in_companion,
              args(app(), boolean("open"), opt_f64("height")),
              [](Shell& a, bool open, std::optional<double> h) { return companion_bubble(a, open, h); });
  r.add<CompanionSample>("companion_sample", at_once | while_locked | in_companion, args(app()),
                         [](Shell& a) { return companion_sample(a); });
  r.add<void>("companion_signal", at_once | while_locked, args(app(), text("kind")),
              [](Shell& a, std::string kind) { return companion_signal(a, kind); });
  r.add<void>("companion_dismiss", at_once | while_locked | in_companion, args(app(), boolean("today")),
              [](Shell& a, bool today) { return companion_dismiss(a, today, now_unix()); });
  r.add<void>("companion_click", task | while_locked | in_companion, args(app()),
              [](Shell& a) { return companion_click(a); });
  r.add<void>("companion_open_main", task | while_locked | in_companion, args(app()),
              [](Shell& a) { return companion_ask_in_main(a); });
  r.add<void>("companion_hold", at_once | while_locked | in_companion, args(app(), boolean("hold")),
              [](Shell& a, bool hold) { companion_hold(a, hold); });
  r.add<void>("companion_show", at_once | while_locked | in_companion, args(app(), boolean("visible")),
              [](Shell& a, bool visible) { return companion_show(a, visible); });
}

}  // namespace

Subsystem companion_subsystem() { return {.name = "companion", .register_commands = register_companion_commands}; }

}  // namespace qs::assistant
