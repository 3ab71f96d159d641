#pragma once
// What the owner sees of the local relay: whether the shop server (which
// carries it) runs, how many shop posts it keeps, and the address phones
// outside the shop reach it at through the tunnel; and, while it cannot
// read the posts it keeps, that and why.
#include <cstdint>
#include <optional>
#include <string>

#include "base/record.h"

namespace qs::nostr {

struct RelayStatus {
  bool running = false;
  std::uint64_t events = 0;
  std::optional<std::string> url;  // null while no tunnel is up
  // While the store's file or its journal cannot be read (and `events`
  // counts none of their posts): which, and why, in the owner's words.
  std::optional<std::string> unreadable;
};
const RecordForm<RelayStatus>& record_form(Tag<RelayStatus>);

// Never fails. Loads the post store on its first use and has the next save
// pass write the file.
RelayStatus relay_status();

}  // namespace qs::nostr
