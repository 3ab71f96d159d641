/*
 * Publishes the map's functions as named commands and bundles their registration with the map's
 * start and exit hooks. Each command reads its arguments by name and hands them to a lambda, which
 * forwards them to the function that does the work.
 */
#include "map/map_commands.h"

#include "commands/registry.h"
#include "map/map_listing.h"
#include "map/map_publisher.h"
#include "map/place.h"
#include "map/sample_shop.h"

namespace qs::map {

namespace {

// The args entries must stand in the same order as the lambda's parameters. Only map_status and
// map_load carry while_locked; the others are registered with at_once alone.
void register_map_commands(Registry& r) {
  using namespace cmd;
  r.add<MapStatus>("map_status", at_once | while_locked, [] { return map_status(); });
  r.add<MapForm>("map_load", at_once | while_locked, [] { return map_load(); });
  r.add<MapCheck>("map_check", at_once, args(read<MapDraft>("draft")), [](MapDraft draft) { return map_check(draft); });
  r.add<MapPublished>("map_publish", at_once, args(read<MapDraft>("draft")),
                      [](MapDraft draft) { return map_publish(draft); });
  r.add<MapOk>("map_unpublish", at_once, [] { return map_unpublish(); });
  r.add<void>("map_presence_now", at_once, [] { map_presence_now(); });
  r.add<CoordsCheck>("parse_coords", at_once, args(text("input")),
                     [](std::string input) { return parse_coords(input); });
  r.add<std::vector<DirectionLink>>("directions_links", at_once, args(f64("lat"), f64("lon"), text("label")),
                                    [](double lat, double lon, std::string label) {
                                      return directions_links(lat, lon, label);
                                    });
  r.add<SampleCounts>("sample_check", at_once, [] { return sample_check(); });
  // The time comes from the caller as `nowUnix`; it is not read from the clock here.
  r.add<SampleFilled>("sample_fill", at_once, args(i64("nowUnix"), boolean("force")),
                      [](int64_t now, bool force) { return sample_fill(now, force); });
  r.add<SampleCleared>("sample_clear", at_once, [] { return sample_clear(); });
}

}  // namespace

// Setup starts the presence loop, and exit runs the map's withdrawal.
Subsystem map_subsystem() {
  return {.name = "map",
          .register_commands = register_map_commands,
          .setup = [] { start_map_presence_loop(); },
          .exit = [] { map_exit_withdrawal(); }};
}

}  // namespace qs::map
