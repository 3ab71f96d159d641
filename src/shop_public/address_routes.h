#pragma once
// Address checks and QR pictures for the phones' pages: whether a typed
// address is valid and this wallet's (GET /api/check-address), and any
// short text drawn as a QR code in SVG (GET /api/qr).
#include <cstddef>

#include "base/record.h"
#include "net/server_request.h"
#include "shop_server/server_state.h"

namespace qs::shop_public {

inline constexpr size_t kCheckAddressMinBytes = 20;
inline constexpr size_t kCheckAddressMaxBytes = 80;
inline constexpr size_t kQrTextMaxBytes = 512;

// An address that is not a Ravencoin address.
struct AddressInvalid {
  bool valid = false;
};
const RecordForm<AddressInvalid>& record_form(Tag<AddressInvalid>);

// A valid address, and whether it is this wallet's.
struct AddressChecked {
  bool valid = false;
  bool is_mine = false;
};
const RecordForm<AddressChecked>& record_form(Tag<AddressChecked>);

ServerResponse check_address_route(const shop_server::ServerState& state, ServerRequest& request);
ServerResponse qr_route(const shop_server::ServerState& state, ServerRequest& request);

}  // namespace qs::shop_public
