#include "sales/offer_records.h"

#include "base/record_describe.h"

namespace qs::sales {

const RecordForm<AutoOffer>& record_form(Tag<AutoOffer>) {
  static const RecordForm<AutoOffer> form{"AutoOffer",
                                          {{"asset", &AutoOffer::asset},
                                           {"qty", &AutoOffer::qty},
                                           {"address", &AutoOffer::address},
                                           {"deliver_to", &AutoOffer::deliver_to},
                                           {"daily_cap", &AutoOffer::daily_cap},
                                           {"rvn", &AutoOffer::rvn},
                                           {"krw", &AutoOffer::krw, defaulted}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(Offer, (), (asset, qty, price, currency, address))
const RecordForm<Offer>& record_form(Tag<Offer>) {
  static const RecordForm<Offer> form = described_form<Offer>("Offer");
  return form;
}

}  // namespace qs::sales
