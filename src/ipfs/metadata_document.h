#pragma once
// The asset metadata document that an asset's IPFS hash points to: built
// from the window's fields, read back in one language, and written as the
// exact bytes the uploads put in "metadata.json".
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"

namespace qs::ipfs {

struct MetadataFields {
  std::string name;
  std::string description;
  Json names;         // {"<lang>": text}; anything else adds nothing
  Json descriptions;
  std::optional<std::string> website;
  std::optional<std::string> issuer;
  std::optional<std::string> keywords;
};

// {rip0014: {metadata: {asset_data, admin_data?, other_data?}}}.
Json build_asset_metadata(const MetadataFields& fields);
// A document read back in one language; a text the document lacks is null.
struct MetadataView {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  std::optional<std::string> keywords;
  std::optional<std::string> website;
  std::optional<std::string> issuer;
  Json attachments;  // the document's "ipfs_attachments" as it stands, else []
};
const RecordForm<MetadataView>& record_form(Tag<MetadataView>);
MetadataView read_metadata(const Json& doc, std::string_view lang);

// The document's text: two spaces per level, ": " after keys, text outside
// ASCII as it stands, numbers in Python's repr form (1e-05, 1e+16,
// 1000000000000000.0). The folder's CID depends on these bytes.
std::string metadata_document_text(const Json& value);

}  // namespace qs::ipfs
