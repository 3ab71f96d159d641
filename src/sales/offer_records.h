#pragma once
// Offers the interface passes to commands: sales for automatic fulfilment
// (`auto_fulfil`'s `offers`) and the shop's price offers (`pending_sales`'s
// `offers`, also written by the member-pass and peer-shop code in this key
// order). Read from the already parsed arguments with qs::read_value; one
// element that fails fails the whole list.
#include <string>

#include "base/record.h"

namespace qs::sales {

// The numbers as the owner typed them: the transfer sends the quantity as
// the node reads it, or gives back the node's refusal of it.
struct AutoOffer {
  std::string asset;  // never delivered when it ends in "!" (an owner token)
  TypedAmount qty;    // units per paid purchase
  std::string address;
  std::string deliver_to;
  double daily_cap = 0;  // units of `asset` per day, counting those already sent
  TypedAmount rvn;       // the price that must have arrived at `address`
  double krw = 0;        // 0 when missing, also from a 6-element array
};
const RecordForm<AutoOffer>& record_form(Tag<AutoOffer>);

struct Offer {
  std::string asset;
  TypedAmount qty;  // passed along as typed
  double price = 0;
  std::string currency;
  std::string address;
};
const RecordForm<Offer>& record_form(Tag<Offer>);

}  // namespace qs::sales
