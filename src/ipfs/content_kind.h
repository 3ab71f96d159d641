#pragma once
// What a CID of the local IPFS node holds, read from the local gateway's
// answer headers (never guessed from bytes): the media type, the length,
// a folder's entries and a small JSON document's value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::ipfs {

// The two forms of the description: {available: false} alone when the
// gateway refused, else what it found.
struct ContentAbsent {
  bool available = false;
};
struct ContentFound {
  bool available = true;
  std::string mime;
  std::optional<std::uint64_t> size;
  bool is_image = false;
  bool is_video = false;
  bool is_audio = false;
  bool is_pdf = false;
  bool is_dir = false;
  Json entries;   // a folder's entries: [{name, hash, size, is_dir}]
  Json metadata;  // a small JSON document as it stands, or null
  std::string url;
};
using ContentKind = std::variant<ContentAbsent, ContentFound>;
const RecordForm<ContentAbsent>& record_form(Tag<ContentAbsent>);
const RecordForm<ContentFound>& record_form(Tag<ContentFound>);

// `path` is a checked CID, optionally with a checked path below. Fails only
// when the gateway cannot be reached.
Result<ContentKind> describe_ipfs_content(std::string_view path);
// The command's form: a CID that fails the check is not available.
Result<ContentKind> content_kind(std::string_view cid);

// The gateway's header values as this probe reads them.
std::string content_mime(const std::optional<std::string>& content_type);
std::optional<std::uint64_t> content_length_value(const std::optional<std::string>& content_length);

}  // namespace qs::ipfs
