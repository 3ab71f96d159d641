#include "sales/confirmation_policy.h"

#include <algorithm>

namespace qs::sales {

const RecordForm<ConfirmationPolicy>& record_form(Tag<ConfirmationPolicy>) {
  using P = ConfirmationPolicy;
  static const RecordForm<P> form{"ConfirmationPolicy",
                                  {{"need", &P::need}, {"auto", &P::automatic}, {"why", &P::why}}};
  return form;
}

namespace {

OfferNeed tier_of(double krw) {
  if (10'000.0 >= krw) return {1, true};
  if (100'000.0 >= krw) return {3, true};
  if (1'000'000.0 >= krw) return {12, true};
  return {12, false};
}

}  // namespace

ConfirmationPolicy confirmation_policy(double krw) {
  const OfferNeed t = tier_of(krw);
  ConfirmationPolicy p{.need = t.need, .automatic = t.automatic};
  p.why = t.automatic ? std::to_string(t.need) + std::string(kAutoConfirmSuffix) : std::string(kPersonSendsText);
  return p;
}

OfferNeed offer_confirmations(double krw, std::uint32_t min_conf) {
  OfferNeed t = tier_of(krw);
  t.need = std::max<std::int64_t>(t.need, min_conf);
  return t;
}

}  // namespace qs::sales
