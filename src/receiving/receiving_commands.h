#pragma once
// Receiving for the interface: receive_address, receive_qr_save, recv_qr
// and qr_svg.
#include "commands/subsystem.h"

namespace qs::receiving {

Subsystem receiving_subsystem();

}  // namespace qs::receiving
