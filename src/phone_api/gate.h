#pragma once
// The gate in front of the phone wallet's routes: which pages may call
// them (Origin against Host, or one of the web service's origins), the
// preflight answer, the body read before anything else, eight process-wide
// slots (at most four for one client, and the last two only for a client
// holding none; with all taken, a client holding none takes the
// longest-held slot of the client holding the most, whose request is
// answered busy), a short queue for the requests past them, one a client,
// served round by round across clients, a time limit over every node call, and the headers every reply
// it lets through carries.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "net/router.h"

namespace qs::phone_api {

inline constexpr std::string_view kBadRequestText = "Check the address, asset name or transaction ID and retry.";
inline constexpr std::string_view kRefusedText = "Open Quillstone at its configured origin and retry.";
inline constexpr std::string_view kBusyText = "The local node is busy; retry shortly.";
inline constexpr std::string_view kTooLongText = "The local node took too long; let it finish synchronizing and retry.";
inline constexpr int kCompanionSlots = 8;
inline constexpr int kCompanionClientSlots = 4;
inline constexpr int kCompanionNewClientReserve = 2;
// Requests waiting for a slot: at most this many, one of each client's.
inline constexpr int kCompanionQueue = 16;
inline constexpr int kCompanionClientQueued = 1;

struct CompanionSettings {
  // Origins of the product's web service ("https://" and a host name),
  // compared byte for byte; an empty one matches nothing.
  std::array<std::string, 2> web_origins;
  // From taking the slot to the handler's reply.
  std::chrono::milliseconds time_limit{18'000};
  // How long a request waits in the queue before it is answered busy.
  std::chrono::milliseconds queue_wait{10'000};
};
CompanionSettings companion_settings();
void set_companion_settings(CompanionSettings settings);

// The origin of an http or https address as the WHATWG URL rules write it
// ("http://host[:port]"), nothing for any other scheme or unparsable text.
std::optional<std::string> serialized_origin(std::string_view origin);

bool companion_origin_allowed(std::string_view origin, std::string_view host);

// 400 {"error": kBadRequestText}.
ServerResponse companion_bad_request();

// The gate as a router layer.
ServerResponse companion_cors(ServerRequest& request, const HttpNext& next);

// Slots free now (for tests that wait for handlers to give theirs back),
// and requests waiting for one.
int companion_slots_free_for_tests();
int companion_waiting_for_tests();

}  // namespace qs::phone_api
