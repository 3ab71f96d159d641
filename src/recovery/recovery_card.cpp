#include "recovery/recovery_card.h"

#include <system_error>

#include "backup/backup_receipts.h"
#include "base/files.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "home/paths.h"
#include "platform/shell.h"
#include "recovery/html_text.h"
#include "recovery/node_identity.h"
#include "shop/shop_profile.h"

namespace qs::recovery {

namespace {

const std::vector<std::string>& recovery_steps() {
  static const std::vector<std::string> steps{
      "새 컴퓨터에 레이븐 노드와 이 프로그램을 설치합니다.",
      "노드를 아직 켜지 마세요.",
      "이 프로그램을 열고 [설정] → [되돌리기]에서 백업 폴더를 고릅니다.",
      "회원 수와 메뉴 개수가 맞는지 눈으로 확인하고 되돌립니다.",
      "노드를 켭니다. 장부를 따라잡는 동안에도 주문은 받을 수 있습니다.",
      "폰 QR을 다시 뽑아 직원들에게 나눠 줍니다 — 옛 QR은 더 이상 안 됩니다.",
  };
  return steps;
}

const std::vector<std::string>& recovery_warnings() {
  static const std::vector<std::string> warnings{
      "지갑 암호와 12단어는 이 종이에 적지 마세요. 따로, 다른 장소에 두세요.",
      "백업 폴더가 이 컴퓨터 안에만 있으면 컴퓨터와 함께 사라집니다. USB나 다른 컴퓨터에도 옮겨 두세요.",
  };
  return warnings;
}

constexpr std::string_view kCardStyle =
    "@page { size: A4; margin: 18mm; }\n"
    "body { font: 12pt/1.75 -apple-system, \"Apple SD Gothic Neo\", sans-serif; color: #000; }\n"
    "h1 { font-size: 18pt; margin: 0 0 2mm; }\n"
    ".when { color: #555; font-size: 10pt; margin-bottom: 7mm; }\n"
    "table { border-collapse: collapse; width: 100%; margin-bottom: 7mm; }\n"
    "th, td { border: 1px solid #999; padding: 3mm 4mm; text-align: left; vertical-align: top;\n"
    "  font-size: 11pt; word-break: break-all; }\n"
    "th { width: 26mm; background: #f2f2f2; font-weight: 600; }\n"
    "h2 { font-size: 13pt; margin: 0 0 3mm; }\n"
    "ol { margin: 0 0 7mm 6mm; padding: 0; }\n"
    "li { margin-bottom: 2.5mm; }\n"
    ".warn { border: 2px solid #000; padding: 4mm 5mm; }\n"
    ".warn li { margin-bottom: 2mm; }\n"
    ".tip { margin-top: 8mm; font-size: 10pt; color: #555; border-top: 1px solid #ccc;\n"
    "  padding-top: 3mm; }\n"
    "@media print { .tip { display: none; } }\n";

// The value when it is a text that is not empty.
const std::string* nonempty_text(const Json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return nullptr;
  return &value.get_ref<const std::string&>();
}

const std::string* nonempty_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : nonempty_text(*it);
}

std::string card_value(const std::string* text, std::string_view fallback) {
  return html_escape_text(text ? std::string_view(*text) : fallback);
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

fs::path user_dirs_file(const fs::path& home) {
  if (auto config = env_text("XDG_CONFIG_HOME"); config && !config->empty() && config->front() == '/')
    return fs::path(*config) / "user-dirs.dirs";
  return home / ".config" / "user-dirs.dirs";
}

// The double-quoted value at the start of `rest`, backslash escapes undone.
std::optional<std::string> quoted_value(std::string_view rest) {
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"') return out;
    if (c == '\\') {
      if (++i == rest.size()) return std::nullopt;
      out += rest[i];
    } else {
      out += c;
    }
  }
  return std::nullopt;  // no closing quote
}

}  // namespace

BOOST_DESCRIBE_STRUCT(RecoveryGuide, (), (node, shop_name, backup_folder, steps, warnings))
const RecordForm<RecoveryGuide>& record_form(Tag<RecoveryGuide>) {
  using G = RecoveryGuide;
  static const RecordForm<G> form = described_form<G>("RecoveryGuide");
  return form;
}

BOOST_DESCRIBE_STRUCT(CardPrinted, (), (path, say))
const RecordForm<CardPrinted>& record_form(Tag<CardPrinted>) {
  static const RecordForm<CardPrinted> form = described_form<CardPrinted>("CardPrinted");
  return form;
}

namespace {

// Where the backups are: the folder the last backup went to, else the
// daily backups' folder once it exists; empty before any backup.
std::string backup_place() {
  std::error_code ec;
  const Json last = backup::read_last_backup();
  if (last.is_object() && last.contains("dest") && last["dest"].is_string()) {
    const fs::path dest(last["dest"].get<std::string>());
    const fs::path folder = fs::is_directory(dest, ec) ? dest : dest.parent_path();
    if (!folder.empty() && fs::is_directory(folder, ec)) return path_text(folder);
  }
  const fs::path daily = app_home_dir() / "backups";
  return fs::is_directory(daily, ec) ? path_text(daily) : std::string();
}

}  // namespace

RecoveryGuide build_recovery_guide() {
  RecoveryGuide guide;
  guide.node = load_or_create_node_json();
  const Json shop = shop::load_shop_json();
  auto name = shop.find("name");
  guide.shop_name = name != shop.end() ? *name : Json("");
  guide.backup_folder = backup_place();
  guide.steps = recovery_steps();
  guide.warnings = recovery_warnings();
  return guide;
}

std::string recovery_card_html(const RecoveryGuide& guide, std::string_view date) {
  const std::string shop = card_value(nonempty_text(guide.shop_name), "-");
  const std::string node_name = card_value(nonempty_member(guide.node, "name"), "(이름 없음)");
  const std::string node_id = card_value(nonempty_member(guide.node, "id"), "");
  const std::string backup =
      guide.backup_folder.empty() ? std::string(kNoBackupYetText) : html_escape_text(guide.backup_folder);
  const Json lists = record_json(guide);

  std::string page;
  page += "<!doctype html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<title>복구 카드 — " + shop + "</title>\n";
  page += "<style>\n";
  page += kCardStyle;
  page += "</style>\n</head>\n<body>\n";
  page += "<h1>복구 카드</h1>\n";
  page += "<div class=\"when\">" + html_escape_text(date) + " 만듦 · 이 종이를 서랍에 두세요</div>\n";
  page += "<table>\n";
  page += "<tr><th>노드</th><td>" + node_name + "<br><small>" + node_id + "</small></td></tr>\n";
  page += "<tr><th>가게</th><td>" + shop + "</td></tr>\n";
  page += "<tr><th>백업 위치</th><td>" + backup + "</td></tr>\n";
  page += "</table>\n";
  page += "<h2>컴퓨터가 죽었을 때</h2>\n";
  page += "<ol>" + html_list_items(lists, "steps") + "</ol>\n";
  page += "<div class=\"warn\">\n<h2>꼭 지킬 것</h2>\n<ul>" + html_list_items(lists, "warnings") + "</ul>\n</div>\n";
  page +=
      "<div class=\"tip\">인쇄하려면 Ctrl+P를 누르세요. 이 파일은 지워도 프로그램에서 다시 만들 수 있습니다.</div>\n";
  page += "</body>\n</html>\n";
  return page;
}

std::optional<fs::path> xdg_desktop_from(std::string_view dirs_text, const fs::path& home) {
  constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
  std::optional<std::string> value;
  std::size_t start = 0;
  while (start <= dirs_text.size()) {
    std::size_t end = dirs_text.find('\n', start);
    if (end == std::string_view::npos) end = dirs_text.size();
    std::string_view line = trim_unicode_ws(dirs_text.substr(start, end - start));
    start = end + 1;
    if (!line.starts_with(kKey)) continue;
    value = quoted_value(line.substr(kKey.size()));
  }
  if (!value) return std::nullopt;
  constexpr std::string_view kHome = "$HOME";
  fs::path dir;
  if (value->starts_with(kHome) && (value->size() == kHome.size() || (*value)[kHome.size()] == '/')) {
    std::string_view rest = std::string_view(*value).substr(kHome.size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;  // "$HOME" alone: no desktop folder
    dir = home / fs::path(std::string(rest));
  } else if (!value->empty() && value->front() == '/') {
    dir = fs::path(*value);
  } else {
    return std::nullopt;
  }
  if (dir.lexically_normal() == home.lexically_normal()) return std::nullopt;
  return dir;
}

fs::path recovery_card_folder() {
  const fs::path home = home_dir();
  using Folder = std::optional<fs::path>;
  // A settings file missing or not read names no desktop folder.
  const Folder named = read_file(user_dirs_file(home), kSettingsMost)
                           .match([&](std::string_view text) { return xdg_desktop_from(text, home); },
                                  [] { return Folder(); }, [](std::string_view) { return Folder(); });
  if (named && is_folder(*named)) return *named;
  if (fs::path desktop = home / "Desktop"; is_folder(desktop)) return desktop;
  return app_home_dir();
}

Result<CardPrinted> print_recovery_card(std::string_view date) {
  const RecoveryGuide guide = build_recovery_guide();
  const std::string page = recovery_card_html(guide, date);
  const fs::path card = recovery_card_folder() / fs::path(std::string(kRecoveryCardFile));
  if (auto written = write_file_atomic(card, page); !written)
    return fail(std::string(kCardWriteFailed) + written.message());
  const std::string card_text = path_text(card);
  if (auto opened = spawn_xdg_open(card_text); !opened) return fail(std::string(kCardOpenFailed) + opened.message());
  return CardPrinted{card_text, std::string(kCardOpenedSay)};
}

}  // namespace qs::recovery
