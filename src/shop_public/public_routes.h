#pragma once
// The public JSON routes of the shop server, registered with its route
// table: the shop, the directory of shops and a shop's history, address
// checks, QR pictures, the assistant's status and the IPFS pass-through.
namespace qs::shop_public {

void register_public_routes();

}  // namespace qs::shop_public
