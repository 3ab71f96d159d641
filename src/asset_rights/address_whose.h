#pragma once
// Whose is an address: valid or not, this wallet's (and as what kind of
// address) or not, and for the wallet's own what it holds: RVN confirmed
// and unconfirmed, and the assets on it from the first 200 asset outputs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_outpoints.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::asset_rights {

inline constexpr std::size_t kWhoseOutputLimit = 200;

struct AddressWhose {
  std::string address;
  std::string status;  // "invalid", "mine", "watch", "not_mine"
  std::optional<std::string> kind;
  std::optional<std::uint64_t> index;
  Json holdings;  // null unless "mine"
};
const RecordForm<AddressWhose>& record_form(Tag<AddressWhose>);

// {confirmed, unconfirmed} RVN of the "listunspent" entries on the address.
Json address_unspent_totals(const Json& unspent, const std::string& address);
// The first 200 rows looked up at once ("gettxout"); none where the node
// gave no usable answer.
std::vector<std::optional<assets::OutputLookup>> lookup_asset_outpoints(const std::vector<assets::AssetOutpoint>& rows);

Result<AddressWhose> addr_whose(const std::string& input);

}  // namespace qs::asset_rights
