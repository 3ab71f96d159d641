#pragma once
// Adds to the shop server the customer routes that follow an order after it was placed:
// its state, the buy page's offers, claims and payments, the waiting list
// and the waybill.
namespace qs::orders {

void register_progress_routes();

}  // namespace qs::orders
