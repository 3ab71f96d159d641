#include "app_config/description.h"

#include <charconv>

#ifndef QS_MAKER_ORIGIN
#error "QS_MAKER_ORIGIN (the maker's web service origin) is a build setting"
#endif
#ifndef QS_UPDATER_PUBKEY
#error "QS_UPDATER_PUBKEY (the update signer's public key) is a build setting"
#endif

namespace qs::app_config {

namespace {

// clang-format off
constexpr std::string_view kDescriptionJson =
R"({
  "$schema": "https://schema.tauri.app/config/2",
  "productName": "Quillstone Desktop",
  "version": "0.9.10",
  "identifier": "se.tolm.ex.quorn.dorod",
  "build": {
    "beforeDevCommand": "npm run dev",
    "devUrl": "http://localhost:1420",
    "beforeBuildCommand": "npm run build",
    "frontendDist": "../dist"
  },
  "app": {
    "withGlobalTauri": false,
    "macOSPrivateApi": true,
    "windows": [
      {
        "title": "Quillstone Desktop",
        "width": 1120,
        "height": 780,
        "minWidth": 720,
        "minHeight": 480,
        "create": false,
        "titleBarStyle": "Overlay",
        "hiddenTitle": true,
        "windowEffects": {
          "effects": [
            "sidebar"
          ],
          "state": "followsWindowActiveState"
        }
      }
    ],
    "security": {
      "csp": {
        "default-src": "'self'",
        "script-src": "'self' 'wasm-unsafe-eval'",
        "worker-src": "'self'",
        "style-src": "'self' 'unsafe-inline'",
        "img-src": "'self' data: blob: https: http://127.0.0.1:8080 http://127.0.0.1:8790",
        "media-src": "'self' data: blob: https: http://127.0.0.1:8080 http://127.0.0.1:8790",
        "font-src": "'self' data:",
        "frame-src": "https://www.youtube.com https://player.vimeo.com http://127.0.0.1:8080 http://127.0.0.1:8790",
        "connect-src": "'self' ipc: http://ipc.localhost data: blob: ws://localhost:1420 )" QS_MAKER_ORIGIN R"(",
        "object-src": "'none'",
        "base-uri": "'self'",
        "form-action": "'none'"
      }
    }
  },
  "bundle": {
    "active": true,
    "targets": "all",
    "createUpdaterArtifacts": true,
    "resources": [
      "vendor/ravend*",
      "vendor/ipfs*",
      "resources/tavik-voice/LICENSE",
      "resources/tavik-voice/manifest.json"
    ],
    "icon": [
      "icons/32x32.png",
      "icons/128x128.png",
      "icons/128x128@2x.png",
      "icons/icon.png",
      "icons/icon.icns",
      "icons/icon.ico"
    ],
    "windows": {
      "wix": {
        "upgradeCode": "5f0c7a2e-3b9d-4c61-9e47-8a1d2b6c0f35",
        "template": "installer/wix-quillstone.wxs",
        "language": [
          "ko-KR",
          "en-US"
        ],
        "bannerPath": "icons/wix-banner.bmp",
        "dialogImagePath": "icons/wix-dialog.bmp"
      },
      "nsis": {
        "template": "installer/nsis-quillstone.nsi",
        "installerIcon": "icons/icon.ico",
        "uninstallerIcon": "icons/icon.ico",
        "headerImage": "icons/nsis-header.bmp",
        "sidebarImage": "icons/nsis-sidebar.bmp",
        "languages": [
          "Korean",
          "English"
        ]
      }
    },
    "macOS": {
      "entitlements": "entitlements.plist",
      "infoPlist": "Info.plist",
      "files": {
        "Resources/ko.lproj/InfoPlist.strings": "locales/ko.lproj/InfoPlist.strings",
        "Resources/en.lproj/InfoPlist.strings": "locales/en.lproj/InfoPlist.strings",
        "Resources/ja.lproj/InfoPlist.strings": "locales/ja.lproj/InfoPlist.strings",
        "Resources/zh.lproj/InfoPlist.strings": "locales/zh.lproj/InfoPlist.strings"
      }
    }
  },
  "plugins": {
    "updater": {
      "active": true,
      "pubkey": ")" QS_UPDATER_PUBKEY R"(",
      "endpoints": [
        ")" QS_MAKER_ORIGIN R"(/update/{{target}}/{{arch}}/{{current_version}}"
      ],
      "dangerousInsecureTransportProtocol": false,
      "windows": {
        "installMode": "passive"
      }
    }
  }
}
)";
// clang-format on

// The program's 16 x 16 icon: a quill-blue disc with a light nib stroke.
std::array<std::uint8_t, 1024> default_icon() {
  std::array<std::uint8_t, 1024> px{};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const double dx = x - 7.5, dy = y - 7.5;
      std::uint8_t* p = &px[static_cast<size_t>((y * 16 + x) * 4)];
      if (dx * dx + dy * dy > 56.0) continue;  // transparent outside the disc
      const bool stroke = (x + y == 15 || x + y == 16) && x >= 4 && x <= 12;
      p[0] = stroke ? 0xF2 : 0x2B;
      p[1] = stroke ? 0xF2 : 0x4C;
      p[2] = stroke ? 0xF2 : 0x8C;
      p[3] = 0xFF;
    }
  }
  return px;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return std::nullopt;
    if (next - p > 1 && *p == '0') return std::nullopt;  // no leading zeros
    p = next;
  }
  if (p != end) return std::nullopt;
  return v;
}

std::string_view app_description_json() { return kDescriptionJson; }

AppDescription create_app_description(const AssetTable& assets) {
  AppDescription d;
  d.product_name = "Quillstone Desktop";
  d.version = "0.9.10";
  d.identifier = "se.tolm.ex.quorn.dorod";

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.create = false;
  main.title = d.product_name;
  main.width = 1120;
  main.height = 780;
  main.min_width = 720;
  main.min_height = 480;
  main.title_bar_style = "Overlay";
  main.hidden_title = true;
  main.effects = {"sidebar"};
  main.effects_state = "followsWindowActiveState";
  d.windows.push_back(std::move(main));

  d.csp = {
      {"base-uri", "'self'"},
      {"connect-src", "'self' ipc: http://ipc.localhost data: blob: ws://localhost:1420 " QS_MAKER_ORIGIN},
      {"default-src", "'self'"},
      {"font-src", "'self' data:"},
      {"form-action", "'none'"},
      {"frame-src", "https://www.youtube.com https://player.vimeo.com http://127.0.0.1:8080 http://127.0.0.1:8790"},
      {"img-src", "'self' data: blob: https: http://127.0.0.1:8080 http://127.0.0.1:8790"},
      {"media-src", "'self' data: blob: https: http://127.0.0.1:8080 http://127.0.0.1:8790"},
      {"object-src", "'none'"},
      {"script-src", "'self' 'wasm-unsafe-eval'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"worker-src", "'self'"},
  };
  d.dev_url = "http://localhost:1420/";
  d.frontend_dist = "../dist";
  d.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.png",  "icons/icon.icns",   "icons/icon.ico"};

  d.updater.active = true;
  d.updater.pubkey = QS_UPDATER_PUBKEY;
  d.updater.endpoints = {QS_MAKER_ORIGIN "/update/{{target}}/{{arch}}/{{current_version}}"};
  d.updater.insecure_transport = false;
  d.updater.install_mode = "passive";

  d.package.name = d.product_name;
  d.package.version = *parse_semver(d.version);
  d.package.authors = "QUORN";
  d.package.description = "레이븐 노드 · IPFS · 채굴 · 자판기 · 가게 계산대를 한 프로그램으로";
  d.package.package_name = "quorn-dorod";

  d.permissions = build_permission_catalogue();
  d.grants = build_grant_table(d.permissions);
  d.assets = &assets;
  d.default_window_icon = default_icon();
  return d;
}

}  // namespace qs::app_config

namespace qs::app_config {
std::string_view maker_origin() { return QS_MAKER_ORIGIN; }
}  // namespace qs::app_config
