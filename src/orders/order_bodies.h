#pragma once
// The bodies that customers' phones post to the order routes, and the
// board's state change, read with `qs::read_body<T>` before the route's
// handler runs (see shop_server/request_bodies.h for the reading rules:
// unknown keys skipped, each body also as a positional array, kinds
// checked only).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/record.h"

namespace qs::orders {

// POST /api/claim.
struct ClaimBody {
  std::string id;          // the sale's identifier (text, unlike WaitCancel's)
  std::string deliver_to;  // the buyer's address
};
const RecordForm<ClaimBody>& record_form(Tag<ClaimBody>);

// POST /api/wait.
struct WaitAdd {
  std::string item;
  int64_t qty = 1;  // 1..99 is the waiting list's check
  std::string name;
  std::string contact;
};
const RecordForm<WaitAdd>& record_form(Tag<WaitAdd>);

// POST /api/wait/cancel.
struct WaitCancel {
  int64_t id = 0;
  std::string k;
};
const RecordForm<WaitCancel>& record_form(Tag<WaitCancel>);

// The waiting-list entry an order pays for (`wait` of OrderBody).
struct WaitRef {
  int64_t id = 0;
  std::string key;
};
const RecordForm<WaitRef>& record_form(Tag<WaitRef>);

// A member of a phone's order line that counts only with its kind: a value
// of another kind is read past, held as it came, and the line is judged as
// if the member were missing.
template <class X>
using SentMember = std::optional<std::variant<X, Json>>;

// The member when it came with its kind, or nullptr.
template <class X>
const X* sent_value(const SentMember<X>& member) {
  return member ? std::get_if<X>(&*member) : nullptr;
}

// One element of an order's `items` as the phone sent it: any object reads
// as one, its other members skipped. The order intake keeps of it what
// shop::OrderLine holds (normalise_order_items).
struct SentLine {
  SentMember<std::string> name;
  SentMember<TypedAmount> qty;  // any number; the intake takes its whole part
  SentMember<std::vector<std::string>> options;
  SentMember<std::string> note;
};
const RecordForm<SentLine>& record_form(Tag<SentLine>);

// An element of `items`: a line when it is an object. A list, which would
// read as a line by position, and any other value order nothing.
using SentItem = std::variant<std::vector<Json>, SentLine, Json>;
// `items` itself: anything but a list orders nothing.
using SentItems = std::variant<std::vector<SentItem>, Json>;

// POST /api/order.
struct OrderBody {
  SentItems items;
  double total = 0;
  std::optional<int64_t> at;  // a booking's start, Unix seconds
  std::string currency;
  std::optional<std::string> note;
  std::optional<std::string> table;
  std::optional<WaitRef> wait;
};
const RecordForm<OrderBody>& record_form(Tag<OrderBody>);

// POST /api/slots.
struct SlotsBody {
  Json items;
  int64_t tz_offset_min = 0;
};
const RecordForm<SlotsBody>& record_form(Tag<SlotsBody>);

// POST /api/admin/state.
struct StateBody {
  std::string address;
  std::string state;
  std::optional<std::string> from;  // the state the sender saw; a mismatch is "STALE"
};
const RecordForm<StateBody>& record_form(Tag<StateBody>);

}  // namespace qs::orders
