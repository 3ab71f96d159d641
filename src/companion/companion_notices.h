#pragma once
// Notices through the companion: orders, deposits, backups and the start
// greeting reach the owner on the main window when it is in front, else as
// the companion's bubble within quiet hours, a daily limit and a mute for
// the day; the tray icon always gets its dot.
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/json_fwd.h"
#include "companion/companion_records.h"
#include "platform/shell.h"

namespace qs::assistant {

// "order", "hello", "backup" or "deposit"; anything else is dropped.
// Callable from any thread: the showing is posted to the main thread. An
// order is first handed to the order listener, whether or not the companion
// shows it.
void companion_notify(std::string_view kind);
// The mini window's watcher takes the orders (installed by the display).
void set_companion_order_listener(std::function<void()> listener);

// Told of every successful node call. The first "listsinceblock" and the
// first "listtransactions" listing only learn what is there; a later one
// with a receipt not seen before posts one "deposit". Never calls the node.
void companion_note_deposits(std::string_view method, const Json& result);
void forget_seen_receipts_for_tests();

// Whether a notice may go to the desktop at `now` (Unix seconds); counts it
// in `s` when it may.
bool companion_notice_admitted(Settings& s, std::int64_t now);

// The showing of one notice, on the main thread.
void companion_notice_closure(Shell& app, std::string_view kind);
void companion_notice_closure_at(Shell& app, std::string_view kind, std::int64_t now);

}  // namespace qs::assistant
