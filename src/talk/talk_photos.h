#pragma once
// Photo posts: a photo dropped on the window or picked in the interface,
// checked, pinned in the local IPFS node and posted with its public
// gateway address.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "nostr/relay_publish.h"
#include "talk/talk_rooms.h"

namespace qs::talk {

inline constexpr std::uint64_t kPhotoMaxBytes = 8'388'608;

// The media type by the first bytes, after the size and the name's ending.
Result<std::string> check_talk_photo(std::string_view name, std::string_view bytes);

// The public gateway of photo addresses ("https://host", a setting).
inline constexpr std::string_view kDefaultPhotoGateway = "https://ipfs.io";
std::string photo_gateway_base();
void set_photo_gateway_base(std::string base);

struct PhotoPostRequest {
  std::optional<std::string> path;
  std::optional<std::string> name;
  std::optional<std::vector<std::uint8_t>> bytes;
  std::optional<std::string> text;
  std::optional<std::string> room;
  std::optional<std::string> reply_to;
  std::optional<std::string> reply_pub;
};

struct PhotoPostAnswer {
  TalkEvent event;
  nostr::PublishOutcome sent;
  std::string cid;
  std::string mime;
  std::uint64_t size = 0;
  std::string sha256;
  std::string local_url;
  std::string url;
  std::optional<std::uint64_t> peers;
  std::string say;
};
const RecordForm<PhotoPostAnswer>& record_form(Tag<PhotoPostAnswer>);

Result<PhotoPostAnswer> talk_photo_post(const PhotoPostRequest& request);

}  // namespace qs::talk
