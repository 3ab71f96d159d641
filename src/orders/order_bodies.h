#pragma once
// The bodies that customers' phones post to the order routes, and the
// board's state change, read with `qs::read_body<T>` before the route's
// handler runs (see shop_server/request_bodies.h for the reading rules:
// unknown keys skipped, each body also as a positional array, kinds
// checked only).
#include <cstdint>
#include <optional>
#include <string>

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

// POST /api/order. `items` is any value: the order intake reads it.
struct OrderBody {
  Json items;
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
