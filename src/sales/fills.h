#pragma once
// The delivered list: the payment addresses that automatic delivery already
// served, each with the UTC day it was last marked, kept in "fills.json" in
// the data folder. It is what stops a second delivery for one payment, also
// after a restart or a restore, so a file that exists but cannot be read or
// parsed is never replaced: every mark fails until it reads again.
//
// One lock covers each load, change and save; the copy in memory follows
// every saved change (a change that could not be saved is undone).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::sales {

using FillsRecord = std::map<std::string, std::int64_t, std::less<>>;

inline constexpr std::string_view kFillsFile = "fills.json";
inline constexpr std::string_view kFillsTemp = "fills.json.tmp";
// A mark that leaves more than the limit keeps the newest days only.
inline constexpr std::size_t kFillsLimit = 5000;
inline constexpr std::size_t kFillsKept = 4000;

// 00:00 UTC of the day of a moment (a moment before 1970 counts as 0).
std::int64_t utc_day_start(std::int64_t unix_seconds);

// The record; empty when the file is missing or cannot be read.
FillsRecord load_fills_for_tests();
bool is_filled(std::string_view address);

// Marks the address with today's day (replacing an earlier day), cuts the
// record to the newest kFillsKept once it holds more than kFillsLimit, and
// saves. Answers true when the address was not marked before: the caller
// that gets true owns the claim. Fails, marking nothing, when the file
// cannot be read (kUnreadableNotSaved) or the save fails (the OS text).
Result<bool> mark_filled(const std::string& address);
// Removes the address (the file is written even when it was absent).
Status unmark_filled(const std::string& address);

// Whether one row of the node's wallet history shows `asset` sent to `to`:
// category "send", the asset's name, `destination` (else `address`) equal
// to `to`, not abandoned, and not conflicted (a negative count).
bool is_delivered_transfer(std::string_view asset, std::string_view to, const Json& row);

// Test hook: the next use reads the file again (as after a restart).
void forget_fills_for_tests();

}  // namespace qs::sales
