#pragma once
// The background side of the shop map: publishing passes (merchant card
// when pending, then the presence note), the presence loop, the withdrawal
// of the presence note (and the card), and the owner's publish, unpublish
// and presence commands that start them.
#include <chrono>
#include <mutex>
#include <string>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "map/map_records.h"
#include "map/map_rules.h"

namespace qs::map {

struct MapPublisherSettings {
  std::chrono::milliseconds interval{300'000};  // from the end of a pass to the next
  int busy_attempts = 30;
  std::chrono::milliseconds busy_retry{1'000};
  std::chrono::milliseconds exit_limit{3'000};
};
MapPublisherSettings map_publisher_settings();
void set_map_publisher_settings(MapPublisherSettings settings);

// Held across every load-change-save of "map.json".
std::mutex& map_file_lock();

// The card of the stored listing: no contact, the link when not blank.
MapCard card_from_config(const MapConfig& listing);
// Sent to every relay; success when at least one took it.
Status publish_map_event(const Json& event);

void map_publish_pass();
void withdraw_map_listing(const MapConfig& listing, bool also_card);
// Starts the presence loop unless it runs already.
void start_map_presence_loop();
// The exit step: the presence note withdrawn when the shop is on the map,
// waited for at most the exit limit.
void map_exit_withdrawal();

struct MapPublished {
  bool ok = true;
  std::string issuer;
  std::string id;
};
const RecordForm<MapPublished>& record_form(Tag<MapPublished>);
struct MapOk {
  bool ok = true;
};
const RecordForm<MapOk>& record_form(Tag<MapOk>);

Result<MapPublished> map_publish(const MapDraft& draft);
Result<MapOk> map_unpublish();
void map_presence_now();

// A publishing pass holds the busy flag.
bool map_pass_running_for_tests();

// Back to a fresh process: flags cleared (the loop itself keeps running).
void reset_map_publisher_for_tests();

}  // namespace qs::map
