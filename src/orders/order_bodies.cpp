/*
 * Builds the record forms through which each posted body, and the parts nested in an order, is
 * read into its struct. Each form is a function-local static, made on the first call and handed
 * out by reference afterwards, and each carries the `body_opened` hook. Where no key is defaulted
 * the form comes from the struct's described members; the others list their keys by hand so that
 * single ones can be marked `defaulted`. The order of the keys is also the order of the array
 * form, so moving one changes what positional bodies mean.
 */
#include "orders/order_bodies.h"

#include "base/json.h"
#include "base/reader_reach.h"
#include "base/record_describe.h"

namespace qs::orders {

namespace {
// Marks this file's bodies reached once one opens as a record.
void body_opened() { QS_READS_OUTSIDE_INPUT(); }
}  // namespace

// Customers' bodies. Defaulted keys may be left off the end of the array
// form; optional ones (`note`, `table`) may not. Of StateBody every array
// element is required but the last.

BOOST_DESCRIBE_STRUCT(ClaimBody, (), (id, deliver_to))
const RecordForm<ClaimBody>& record_form(Tag<ClaimBody>) {
  static const RecordForm<ClaimBody> form = described_form<ClaimBody>("ClaimBody", marks_reach(&body_opened));
  return form;
}

// `contact` is required and comes last, so no array can stop early in spite of the two defaulted
// keys before it.
const RecordForm<WaitAdd>& record_form(Tag<WaitAdd>) {
  static const RecordForm<WaitAdd> form{"WaitAdd",
                                        {{"item", &WaitAdd::item},
                                         {"qty", &WaitAdd::qty, defaulted},
                                         {"name", &WaitAdd::name, defaulted},
                                         {"contact", &WaitAdd::contact}},
                                        marks_reach(&body_opened)};
  return form;
}

BOOST_DESCRIBE_STRUCT(WaitCancel, (), (id, k))
const RecordForm<WaitCancel>& record_form(Tag<WaitCancel>) {
  static const RecordForm<WaitCancel> form = described_form<WaitCancel>("WaitCancel", marks_reach(&body_opened));
  return form;
}

BOOST_DESCRIBE_STRUCT(WaitRef, (), (id, key))
const RecordForm<WaitRef>& record_form(Tag<WaitRef>) {
  static const RecordForm<WaitRef> form = described_form<WaitRef>("WaitRef", marks_reach(&body_opened));
  return form;
}

// A member added to the struct is read only once it is named in this list too.
BOOST_DESCRIBE_STRUCT(SentLine, (), (name, qty, options, note))
const RecordForm<SentLine>& record_form(Tag<SentLine>) {
  static const RecordForm<SentLine> form = described_form<SentLine>("SentLine", marks_reach(&body_opened));
  return form;
}

// Only `wait` can be left off an array: six elements make an order without one, five lack `table`.
// `at` is defaulted too, but required keys follow it, so its place must be filled.
const RecordForm<OrderBody>& record_form(Tag<OrderBody>) {
  static const RecordForm<OrderBody> form{"OrderBody",
                                          {{"items", &OrderBody::items},
                                           {"total", &OrderBody::total},
                                           {"at", &OrderBody::at, defaulted},
                                           {"currency", &OrderBody::currency},
                                           {"note", &OrderBody::note},
                                           {"table", &OrderBody::table},
                                           {"wait", &OrderBody::wait, defaulted}},
                                          marks_reach(&body_opened)};
  return form;
}

const RecordForm<SlotsBody>& record_form(Tag<SlotsBody>) {
  static const RecordForm<SlotsBody> form{
      "SlotsBody",
      {{"items", &SlotsBody::items}, {"tz_offset_min", &SlotsBody::tz_offset_min, defaulted}},
      marks_reach(&body_opened)};
  return form;
}

// An array of two elements leaves `from` empty, so the sender names no state it saw.
const RecordForm<StateBody>& record_form(Tag<StateBody>) {
  static const RecordForm<StateBody> form{
      "StateBody",
      {{"address", &StateBody::address}, {"state", &StateBody::state}, {"from", &StateBody::from, defaulted}},
      marks_reach(&body_opened)};
  return form;
}

}  // namespace qs::orders
