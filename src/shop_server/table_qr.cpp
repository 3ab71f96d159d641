/*
 * Builds a printable HTML sheet of table cards, each with a QR code that opens the shop for that
 * table, saves it in the desktop folder and opens it. table_qr_sheet gathers the shop name, the
 * host and the optional chain asset, table_qr_page turns them into markup, and table_url decides
 * where each code leads. The sheet is written only once the whole page has been built, so a failed
 * QR code leaves an earlier sheet untouched.
 */
#include "shop_server/table_qr.h"

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "base/files.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "home/paths.h"
#include "receiving/qr_svg.h"
#include "shop/shop_profile.h"
#include "shop_server/gates.h"
#include "shop_server/lan_addresses.h"

namespace qs::shop_server {

namespace {

// Guards the string behind shop_site_base_slot; shop_site_base returns a copy, so callers hold no
// reference once the lock is gone.
std::mutex g_base_mu;
// Never destroyed: a table card made on a runtime thread may still read it as the process ends.
std::string& shop_site_base_slot() {
  static NeverDestroyed<std::string> value("https://shop.quillstone.app");
  return *value;
}

constexpr size_t kMaxCards = 60;

std::string trimmed(std::string_view s) { return std::string(trim_unicode_ws(s)); }

// XDG_DESKTOP_DIR of ~/.config/user-dirs.dirs, "$HOME/..." expanded.
std::optional<fs::path> xdg_desktop(const fs::path& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An XDG_CONFIG_HOME that is set but empty counts as unset.
  const fs::path dirs = (config && *config ? fs::path(config) : home / ".config") / "user-dirs.dirs";
  std::ifstream in(dirs);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("XDG_DESKTOP_DIR=")) continue;
    std::string v = line.substr(16);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // The slash after $HOME is dropped because joining a path that starts with one would discard
    // the home folder: "$HOME/Desktop" is cut at 6 to "Desktop", while a bare "$HOME" is cut at 5
    // and leaves the home folder itself.
    if (v.starts_with("$HOME")) return home / v.substr(v.size() > 5 && v[5] == '/' ? 6 : 5);
    if (v.starts_with("/")) return fs::path(v);
  }
  // Reached when the file is missing or no entry is usable; a relative value is passed over like
  // any other line.
  return std::nullopt;
}

}  // namespace

std::string shop_site_base() {
  std::lock_guard lock(g_base_mu);
  return shop_site_base_slot();
}

// With a chain asset the code leads to the public shop site, otherwise to this computer's own
// server at the given host. Labels are percent-encoded, so one that contains "&" stays a single
// value and does not start another parameter.
std::string table_url(const std::optional<std::string>& chain_asset, std::string_view host, std::string_view table) {
  if (chain_asset)
    return shop_site_base() + "/s?a=" + percent_encode(*chain_asset) + "&table=" + percent_encode(table);
  return "http://" + std::string(host) + ":" + std::to_string(kShopServerPort) + "/?table=" + percent_encode(table);
}

Result<std::string> table_qr_page(const std::string& shop_name, const std::optional<std::string>& chain_asset,
                                  std::string_view host, const std::vector<std::string>& tables) {
  const std::string name = html_escape_text(shop_name);
  std::string cards;
  // The limit counts list positions, not cards: a blank entry among the first 60 is skipped but
  // still uses up its place.
  for (size_t i = 0; i < tables.size() && i < kMaxCards; ++i) {
    const std::string label = trimmed(tables[i]);
    if (label.empty()) continue;
    auto svg = receiving::qr_svg_text(table_url(chain_asset, host, label));
    // One label that cannot be encoded fails the whole page, so the owner does not print a sheet
    // that lacks a table.
    if (!svg) return std::move(svg).take_error();
    // The label goes raw into the URL builder but escaped into the markup; the SVG is inserted as
    // it is, since escaping would show its source instead of the code.
    cards += "<div class=\"c\"><div class=\"t\">" + html_escape_text(label) + "</div>" + svg.value() +
             "<div class=\"n\">" + name + "</div></div>";
  }
  std::string page = "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>테이블 QR — " + name +
                     "</title><style>"
                     "@page { size: A4; margin: 12mm; }"
                     "body { font: 12pt -apple-system,\"Apple SD Gothic Neo\",sans-serif; margin:0; }"
                     ".g { display: grid; grid-template-columns: repeat(3, 1fr); gap: 8mm; }"
                     ".c { border: 1px dashed #999; border-radius: 4mm; padding: 6mm 4mm; text-align: center; "
                     "break-inside: avoid; }"
                     ".c svg { width: 100%; height: auto; max-width: 46mm; }"
                     ".t { font-size: 20pt; font-weight: 700; margin-bottom: 3mm; }"
                     ".n { font-size: 9pt; color: #555; margin-top: 3mm; }"
                     ".tip { margin-bottom: 6mm; font-size: 10pt; color: #555; }"
                     "@media print { .tip { display: none; } }"
                     "</style></head><body><div class=\"tip\">인쇄하려면 Ctrl+P를 누르세요. 점선을 따라 잘라 테이블에 "
                     "두시면 됩니다.</div><div class=\"g\">" +
                     cards + "</div></body></html>";
  return page;
}

// Tries the configured desktop folder, then "Desktop" in the home folder, then the home folder
// itself. The error_code overload makes an unreadable path count as not a folder instead of
// throwing.
fs::path desktop_folder() {
  const fs::path home = home_dir();
  std::error_code ec;
  if (auto xdg = xdg_desktop(home); xdg && fs::is_directory(*xdg, ec)) return *xdg;
  if (fs::is_directory(home / "Desktop", ec)) return home / "Desktop";
  return home;
}

BOOST_DESCRIBE_STRUCT(TableSheet, (), (path, count, say))
const RecordForm<TableSheet>& record_form(Tag<TableSheet>) {
  static const RecordForm<TableSheet> form = described_form<TableSheet>("TableSheet");
  return form;
}

Result<TableSheet> table_qr_sheet(const ServerState& state, const std::string& ip, const std::vector<std::string>& tables,
                            const FileOpener& open) {
  if (tables.empty()) return fail("테이블을 하나 이상 적어 주세요.");
  std::string shop_name;
  // Only the name is copied out under the profile's lock; the file reading and page building below
  // run without it.
  state.shop_profile->with([&](const Json& p) {
    if (p.is_object())
      if (auto it = p.find("name"); it != p.end() && it->is_string()) shop_name = it->get<std::string>();
  });
  // The address found now wins over the one the caller sent, which serves only when none is found.
  const std::string host = local_lan_address().value_or(ip);
  std::optional<std::string> chain_asset;
  const Json shop = shop::load_shop_json();
  if (auto it = shop.find("chain_asset"); it != shop.end() && it->is_string()) {
    std::string a = trimmed(it->get_ref<const std::string&>());
    // A chain asset of nothing but spaces counts as unset, so the cards fall back to the local
    // address.
    if (!a.empty()) chain_asset = std::move(a);
  }
  auto page = table_qr_page(shop_name, chain_asset, host, tables);
  if (!page) return std::move(page).take_error();
  // The name is fixed, so a new sheet replaces the previous one.
  const fs::path path = desktop_folder() / "테이블QR.html";
  if (Status written = write_file_atomic(path, page.value(), {.temp_name = "테이블QR.html.tmp"}); !written)
    return fail("파일을 쓰지 못했습니다: " + written.message());
  // If opening fails, the sheet already written stays in the folder and can be opened by hand.
  if (Status opened = open(path); !opened) return fail("브라우저를 열지 못했습니다: " + opened.message());
  return TableSheet{.path = path.string(),
                    .count = static_cast<uint64_t>(tables.size()),
                    .say = "브라우저에서 열었습니다. Ctrl+P를 누르면 인쇄됩니다."};
}

}  // namespace qs::shop_server
