#pragma once
// The printable table QR sheet ("테이블QR.html" on the desktop): one card
// per table whose code opens the shop page with that table filled in.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {

// The HTTPS base of the public shop pages (a setting).
std::string shop_site_base();

// The URL a table's code carries.
std::string table_url(const std::optional<std::string>& chain_asset, std::string_view host, std::string_view table);

// The page for the given cards, or the QR failure text.
Result<std::string> table_qr_page(const std::string& shop_name, const std::optional<std::string>& chain_asset,
                                  std::string_view host, const std::vector<std::string>& tables);

// The XDG desktop folder, else ~/Desktop, else the home folder.
std::filesystem::path desktop_folder();

using FileOpener = std::function<Status(const std::filesystem::path&)>;
struct TableSheet {
  std::string path;
  uint64_t count = 0;  // tables asked for
  std::string say;
};
const RecordForm<TableSheet>& record_form(Tag<TableSheet>);
Result<TableSheet> table_qr_sheet(const ServerState& state, const std::string& ip, const std::vector<std::string>& tables,
                            const FileOpener& open);

}  // namespace qs::shop_server
