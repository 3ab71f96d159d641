#pragma once
// The desk's end of the phone channel on outside relays: one task per
// relay address, subscribed to the desk's rooms, publishing every sealed
// event (the newest 100 kept while the relay is away) and handing each
// incoming event of a followed room to the desk host.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "pairing/desk_state.h"

namespace qs::pairing {

// Events kept for a relay that is away; the oldest goes first.
inline constexpr size_t kRelayBacklog = 100;
// Longer incoming text frames are read and ignored.
inline constexpr size_t kChannelFrameLimit = 65536;

// ["REQ","vu6",{"kinds":[42],"#e":rooms,"since":now-1 day (s),"limit":200}]
std::string channel_subscription_request(const std::vector<std::string>& rooms, int64_t now_ms);

// The event of an ["EVENT", sub, event, ...] frame whose first tag names
// one of the rooms in its second element; nothing for every other frame.
std::optional<Json> channel_event_in_frame(std::string_view text, const std::vector<std::string>& rooms);

// The wait after another failed attempt: doubled, at most 120 s.
int64_t next_backoff_secs(int64_t secs);

// Brings the relay tasks in line with the desk state: one per relay the
// rooms are followed on (none without a room), each told the rooms. Never
// waits for the network.
void refresh_channel_subscriptions();

// The event into the local relay's store and to every relay task.
void queue_event_on_local_relay(const ChannelEvent& event);

// The addresses with a running relay task, sorted.
std::vector<std::string> relay_task_urls_for_tests();
// Relay tasks not yet ended, told to stop or not.
size_t relay_tasks_running_for_tests();

}  // namespace qs::pairing
