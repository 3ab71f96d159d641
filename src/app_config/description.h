#pragma once
// The application description: the fixed configuration handed whole to the
// shell at start-up (identity, the declared window, the pages' policy,
// updater settings, the default icon, the shell command grants and the
// embedded interface), and its JSON text.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app_config/assets.h"
#include "app_config/permissions.h"

namespace qs::app_config {

struct WindowConfig {
  std::string label;
  std::string url;
  bool create = false;
  std::string title;
  int width = 0, height = 0, min_width = 0, min_height = 0;
  std::string title_bar_style;
  bool hidden_title = false;
  std::vector<std::string> effects;
  std::string effects_state;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const SemVer&) const = default;
};
// "M.m.p" with decimal parts; none for anything else.
std::optional<SemVer> parse_semver(std::string_view text);

struct PackageFacts {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct UpdaterSettings {
  bool active = true;
  std::string pubkey;
  std::vector<std::string> endpoints;
  bool insecure_transport = false;
  std::string install_mode;
};

struct AppDescription {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  CspDirectives csp;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  UpdaterSettings updater;
  PackageFacts package;
  PermissionCatalogue permissions;
  GrantTable grants;
  const AssetTable* assets = nullptr;
  std::array<std::uint8_t, 1024> default_window_icon{};  // 16 x 16 RGBA
};

// The description's JSON text, kept verbatim.
std::string_view app_description_json();

// Builds the description around the asset table; fixed values only.
AppDescription create_app_description(const AssetTable& assets);

}  // namespace qs::app_config

namespace qs::app_config {
// The maker's web service origin ("https://..."), a build setting.
std::string_view maker_origin();
}  // namespace qs::app_config
