#pragma once
// Where the owner shares the shop page: ready links of the share services,
// the addresses the owner's window may open, and the base address to share.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "base/json.h"
#include "base/record.h"

namespace qs::shop {

struct ShareLink {
  std::string id, name, url;
};
const RecordForm<ShareLink>& record_form(Tag<ShareLink>);
// A service that takes no link: why it must be shared by hand.
struct ManualShare {
  std::string name, why;
};
const RecordForm<ManualShare>& record_form(Tag<ManualShare>);
struct ShareLinks {
  std::vector<ShareLink> links;  // six
  std::vector<ManualShare> manual;  // three
};
const RecordForm<ShareLinks>& record_form(Tag<ShareLinks>);
ShareLinks share_link_list(std::string_view text, std::string_view address);

// True when `url` begins, byte for byte, with one of the addresses the
// owner's window may open (the share and map pages of the services, the
// local IPFS gateway and the local shop server).
bool share_url_allowed(std::string_view url);

// The outside tunnel's public address while it runs. The shop server fills
// the reader at start-up; without one there is no tunnel.
void set_tunnel_address_reader(std::function<std::optional<std::string>()> reader);
// The tunnel's address (public), else "http://ip:port" with a note.
struct PublicBase {
  std::string base;
  bool is_public = false;
  std::optional<std::string> note;  // only for the local address
};
const RecordForm<PublicBase>& record_form(Tag<PublicBase>);
PublicBase public_base_info(std::string_view local_ip, std::uint16_t port);

}  // namespace qs::shop
