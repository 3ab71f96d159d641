#include "orders/order_bodies.h"

#include "base/json.h"
#include "base/reader_reach.h"

namespace qs::orders {

// Customers' bodies. Defaulted keys may be left off the end of the array
// form; optional ones (`note`, `table`) may not. Of StateBody every array
// element is required but the last.

const RecordForm<ClaimBody>& record_form(Tag<ClaimBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<ClaimBody> form{"ClaimBody",
                                          {{"id", &ClaimBody::id}, {"deliver_to", &ClaimBody::deliver_to}}};
  return form;
}

const RecordForm<WaitAdd>& record_form(Tag<WaitAdd>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<WaitAdd> form{"WaitAdd",
                                        {{"item", &WaitAdd::item},
                                         {"qty", &WaitAdd::qty, defaulted},
                                         {"name", &WaitAdd::name, defaulted},
                                         {"contact", &WaitAdd::contact}}};
  return form;
}

const RecordForm<WaitCancel>& record_form(Tag<WaitCancel>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<WaitCancel> form{"WaitCancel", {{"id", &WaitCancel::id}, {"k", &WaitCancel::k}}};
  return form;
}

const RecordForm<WaitRef>& record_form(Tag<WaitRef>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<WaitRef> form{"WaitRef", {{"id", &WaitRef::id}, {"key", &WaitRef::key}}};
  return form;
}

const RecordForm<SentLine>& record_form(Tag<SentLine>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<SentLine> form{
      "SentLine",
      {{"name", &SentLine::name}, {"qty", &SentLine::qty}, {"options", &SentLine::options}, {"note", &SentLine::note}}};
  return form;
}

const RecordForm<OrderBody>& record_form(Tag<OrderBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<OrderBody> form{"OrderBody",
                                          {{"items", &OrderBody::items},
                                           {"total", &OrderBody::total},
                                           {"at", &OrderBody::at, defaulted},
                                           {"currency", &OrderBody::currency},
                                           {"note", &OrderBody::note},
                                           {"table", &OrderBody::table},
                                           {"wait", &OrderBody::wait, defaulted}}};
  return form;
}

const RecordForm<SlotsBody>& record_form(Tag<SlotsBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<SlotsBody> form{
      "SlotsBody", {{"items", &SlotsBody::items}, {"tz_offset_min", &SlotsBody::tz_offset_min, defaulted}}};
  return form;
}

const RecordForm<StateBody>& record_form(Tag<StateBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<StateBody> form{
      "StateBody",
      {{"address", &StateBody::address}, {"state", &StateBody::state}, {"from", &StateBody::from, defaulted}}};
  return form;
}

}  // namespace qs::orders
