#include "sweep/sweep_commands.h"

#include "base/json.h"
#include "commands/registry.h"
#include "sweep/sweep_pass.h"
#include "sweep/sweep_settings.h"
#include "wallet/wallet_flow.h"

namespace qs::sweep {

namespace {

void register_sweep_commands(Registry& r) {
  using namespace cmd;
  // Answers the whole settings file as written, members of the open-now
  // check included.
  r.add<FreeJson>("sweep_configure", task,
                  args(text("toAddress"), amount("above"), amount("keep"), boolean("enabled")),
        [](std::string to, Amount above, Amount keep, bool enabled) {
          return sweep_configure(to, above, keep, enabled);
        });
  // The file as stored.
  r.add<FreeJson>("sweep_read", at_once | while_locked, [] { return load_sweep_config(); });
  // The pass waits for the wallet session without holding a worker.
  wallet::add_flow<SweepOutcome>(r, "sweep_run", args(opt_text("passphrase")),
                   [](wallet::Done done, std::optional<std::string>&& passphrase) {
                     sweep_once(wallet::share_passphrase(std::move(passphrase)), std::move(done));
                   });
  r.add<void>("sweep_hold", at_once, args(i64("untilUnix")), [](std::int64_t until) { sweep_hold(until); });
  r.add<OpenNow>("is_open", at_once, args(i64("nowMinutes"), u64("weekday")),
        [](std::int64_t now_minutes, std::uint64_t weekday) { return is_open(now_minutes, weekday); });
  r.add<void>("hours_save", at_once, args(value("hours"), text("closedNote")),
        [](Json hours, std::string closed_note) { return hours_save(hours, closed_note); });
  r.add<void>("set_manual", at_once, args(text("state")), [](std::string state) { return set_manual(state); });
}

}  // namespace

Subsystem sweep_subsystem() { return {.name = "sweep", .register_commands = register_sweep_commands}; }

}  // namespace qs::sweep
