#include "sales/offer_records.h"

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

const RecordForm<Offer>& record_form(Tag<Offer>) {
  static const RecordForm<Offer> form{"Offer",
                                      {{"asset", &Offer::asset},
                                       {"qty", &Offer::qty},
                                       {"price", &Offer::price},
                                       {"currency", &Offer::currency},
                                       {"address", &Offer::address}}};
  return form;
}

}  // namespace qs::sales
