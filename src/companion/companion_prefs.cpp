/*
 * Reads and writes the companion's preferences, and supplies the fixed words and drawn pixels its
 * window and tray use. Loading and saving share one reader, so a file that a load answers with
 * defaults because of its content is the same file a save moves aside before writing. No settings
 * are cached here; the live copy belongs to the caller. The window style, menu texts and pictures
 * depend on arguments and constants alone.
 */
#include "companion/companion_prefs.h"

#include <array>
#include <optional>
#include <system_error>

#include "base/files.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "home/paths.h"

namespace qs::assistant {

namespace {

fs::path companion_file() { return app_home_dir() / std::string(kCompanionFile); }

std::optional<Settings> read_companion_file(const FileRead& read) {
  using Loaded = std::optional<Settings>;
  return read.match(
      [](std::string_view bytes) -> Loaded {
        // The limit itself is refused: 2047 bytes are parsed, 2048 are not.
        if (bytes.size() >= kCompanionFileLimit) return std::nullopt;
        auto parsed = read_text<Settings>(bytes);
        // A record that parses can still be refused: a quiet_start of 30 fits its eight bits but
        // is no hour of the day.
        if (!parsed.ok() || !companion_settings_in_range(*parsed)) return std::nullopt;
        return *parsed;
      },
      []() -> Loaded { return std::nullopt; }, [](const std::string&) -> Loaded { return std::nullopt; });
}

}  // namespace

Settings companion_settings_load() {
  return read_companion_file(read_file(companion_file(), kSettingsMost)).value_or(companion_settings_default());
}

// Makes no range check: a record outside companion_settings_in_range would be written, and the
// next load would answer with the defaults. A missing old file passes both tests below and is
// created by the write.
Status companion_settings_save(const Settings& settings) {
  const fs::path target = companion_file();
  if (!ensure_owner_only_dir(target.parent_path())) return fail(std::string(kCompanionFailed));
  // A file that did not load is kept aside rather than written over; one
  // that could not be read is not damaged and stays where it is.
  if (const FileRead old = read_file(target, kSettingsMost); old.unreadable())
    return fail(std::string(kCompanionFailed));
  else if (old.ok() && !read_companion_file(old))
    if (!move_aside(target)) return fail(std::string(kCompanionFailed));
  WriteOptions options;
  options.temp_name = std::string(kCompanionFile) + ".tmp";
  if (!write_file_atomic(target, write_record(settings), options)) return fail(std::string(kCompanionFailed));
  return {};
}

bool companion_settings_saved() {
  // The error_code form does not throw, so a path that cannot be examined counts as not saved. The
  // content is not looked at.
  std::error_code ec;
  return fs::is_regular_file(companion_file(), ec);
}

BOOST_DESCRIBE_STRUCT(Platform, (), (transparent, decorated, top, movable, notice))
const RecordForm<Platform>& record_form(Tag<Platform>) {
  static const RecordForm<Platform> form = described_form<Platform>("Platform");
  return form;
}

Platform companion_platform(bool simple_window) {
  if (!simple_window) return Platform{};
  return Platform{false, true, false, false, std::string(kSimpleWindowNotice)};
}

std::string_view companion_menu_text(int row, std::string_view locale) {
  static constexpr std::array<std::array<std::string_view, 4>, 6> kTexts = {{
      {"타빅 부르기 / 숨기기", "Call / hide Tavik", "タビクを呼ぶ / 隠す", "呼叫 / 隐藏塔维克"},
      {"큰 화면 열기", "Open main window", "メイン画面を開く", "打开主窗口"},
      {"시작 인사", "Startup greeting", "起動時のあいさつ", "启动问候"},
      {"로그인 때 자동 실행", "Start at login", "ログイン時に起動", "登录时启动"},
      {"종료 (손님 주문도 멈춥니다)", "Quit (also stops orders)", "終了（注文受付も停止）", "退出（也停止接单）"},
      {"퀼스톤 · 타빅", "Quillstone · Tavik", "Quillstone · タビク", "Quillstone · 塔维克"},
  }};
  if (row < 0 || row >= static_cast<int>(kTexts.size())) return {};
  // The columns run ko, en, ja, zh, so a locale such as "fr" falls to column 1, English.
  const std::size_t lang = locale == "ko" ? 0 : locale == "ja" ? 2 : locale == "zh" ? 3 : 1;
  return kTexts[row][lang];
}

std::vector<std::uint8_t> companion_icon_rgba() {
  // A round figure on a transparent ground.
  std::vector<std::uint8_t> px(32 * 32 * 4, 0);
  for (int row = 0; row < 32; ++row)
    for (int col = 0; col < 32; ++col) {
      // Doubled coordinates put the centre between pixels 15 and 16, and 28 here means a radius of
      // 14. In row 15, column 1 gives dx = -29 and stays clear, while column 2 gives -27 and is
      // painted.
      const int dx = 2 * col - 31, dy = 2 * row - 31;
      if (dx * dx + dy * dy > 28 * 28) continue;
      const bool eye = (col - 19) * (col - 19) + (row - 12) * (row - 12) < 5;
      std::uint8_t* p = &px[(row * 32 + col) * 4];
      p[0] = eye ? 255 : 58;
      p[1] = eye ? 255 : 96;
      p[2] = eye ? 255 : 168;
      p[3] = 255;
    }
  return px;
}

std::vector<std::uint8_t> companion_notice_icon_rgba() {
  std::vector<std::uint8_t> px = companion_icon_rgba();
  for (int row = 0; row <= 11; ++row)
    for (int col = 20; col <= 31; ++col) {
      // The squared distance stays below 31, so the dot covers columns 21 to 31 and rows 1 to 11.
      // Alpha is written too, because part of the dot lies outside the round figure.
      if ((col - 26) * (col - 26) + (row - 6) * (row - 6) >= 31) continue;
      std::uint8_t* p = &px[(row * 32 + col) * 4];
      p[0] = 237;
      p[1] = 99;
      p[2] = 69;
      p[3] = 255;
    }
  return px;
}

}  // namespace qs::assistant
