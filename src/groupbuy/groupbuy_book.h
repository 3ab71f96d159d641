#pragma once
// The group buy book "groupbuy.json": paid lines, the waiting list,
// waybills, the payment window and order links, kept as one JSON object in
// the order its members were first written.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::groupbuy {

// Held by every change of the book from its load to its save.
std::mutex& groupbuy_lock();

struct GroupBuyBook {
  Json value;              // always an object
  bool damaged = false;    // the file was read but is not JSON
  std::string unreadable;  // the file is there but could not be read: the system's reason
};

// A missing, damaged or non-object file reads as the new book; so does one
// that could not be read, which no save then replaces.
GroupBuyBook load_groupbuy_book();
// The book as stored, to look at only: kept while the file stays as it was,
// so a reader asked on every request does not read and parse it each time.
// A missing, damaged or non-object file reads as the new book.
std::shared_ptr<const Json> groupbuy_book_view();
// Failure: the system's error text (the reading's, for a book that could
// not be read).
Status save_groupbuy_book(const GroupBuyBook& book);

// The `paid` or `wait` array, first reset to [] when it is not an array.
Json& book_array(Json& book, const char* member);

struct GroupTerms {
  int64_t pickup = 0;
  int64_t deadline = 0;
  int64_t minimum = 1;
};

// The terms of a menu item whose `group` names a usable pickup and deadline.
std::optional<GroupTerms> group_terms(const Json& menu_item);
// "YYYY-MM-DD" (trimmed) as year*10000 + month*100 + day.
std::optional<int64_t> parse_ymd(std::string_view text);

// Shared readers: the item's `name` text (else empty), a line's `qty`.
std::string_view item_name(const Json& item);

}  // namespace qs::groupbuy
