#pragma once
// The shop's notices for customers' phones: the node's chain messages on
// the shop's asset (its owner token, channels and sub-assets), each turned
// into a notice from its document on the local IPFS gateway.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"

namespace qs::shop_server {
struct ServerState;
}

namespace qs::talk {

struct ShopNotice {
  std::string title;
  std::string body;
  std::string image;
  Json time;  // the message's, unchanged; null when it has none
};
const RecordForm<ShopNotice>& record_form(Tag<ShopNotice>);
struct ShopNotices {
  std::vector<ShopNotice> notices;
};
const RecordForm<ShopNotices>& record_form(Tag<ShopNotices>);

// The asset name without white space around it and without trailing "!".
std::string notice_base_name(std::string_view asset);
// B, B!, B~channel or B/sub.
bool message_of_asset(std::string_view message_asset, std::string_view base);
// The document's identifier in a node message: "IPFS Hash", "ipfs_hash",
// then "Message" (where ravend 4.6.1 puts it); empty when none is a text.
std::string message_hash(const Json& message);

// At most 10 notices, in the node's order; never fails. Worked out at most
// once per kNoticesFresh for the same asset.
inline constexpr std::chrono::milliseconds kNoticesFresh{10'000};
ShopNotices shop_notices(const shop_server::ServerState& state);
void forget_shop_notices_for_tests();

}  // namespace qs::talk
