// The table QR sheet: its cards, its URLs, where it is written and opened.
#include "shop_server/table_qr.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/files.h"
#include "base/json.h"
#include "support/answer_json.h"
#include "support/app_test_env.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qs::shop_server {
namespace {

// Checks the table QR sheet at three levels: the address behind a code, the HTML made from a list
// of labels, and the whole command that picks a folder, writes the sheet and hands it to an
// opener. count_of counts the card markup in the HTML, which tells how many cards were drawn. The
// fixture redirects HOME, the config folder and the data home to temporary folders and passes an
// opener that only records paths, so no browser starts.
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(TableQr, Urls) {
  // Without a chain asset the code leads straight to the shop's own address on port 8790. The
  // label is percent-encoded byte by byte as UTF-8, so one Korean syllable becomes three escapes
  // and a space becomes %20.
  EXPECT_EQ(table_url(std::nullopt, "192.168.0.7", "A&B"), "http://192.168.0.7:8790/?table=A%26B");
  EXPECT_EQ(table_url(std::nullopt, "10.0.0.2", "창가 1"), "http://10.0.0.2:8790/?table=%EC%B0%BD%EA%B0%80%201");
  EXPECT_EQ(table_url(std::string("MY CAFE"), "10.0.0.2", "3"), shop_site_base() + "/s?a=MY%20CAFE&table=3");
}

TEST(TableQr, CardsSkipBlankLabelsAndStopAtSixty) {
  auto three = table_qr_page("Cafe <One> & Co", std::nullopt, "10.0.0.2", {"1", " ", "A&B"});
  ASSERT_TRUE(three) << three.message();
  // Three labels go in and the blank one gets no card, which leaves two.
  EXPECT_EQ(count_of(three.value(), "<div class=\"c\">"), 2u);
  EXPECT_NE(three.value().find("<div class=\"t\">A&amp;B</div>"), std::string::npos);
  EXPECT_NE(three.value().find("<title>테이블 QR — Cafe &lt;One&gt; &amp; Co</title>"), std::string::npos);
  EXPECT_NE(three.value().find("<div class=\"n\">Cafe &lt;One&gt; &amp; Co</div>"), std::string::npos);

  std::vector<std::string> seventy;
  for (int i = 1; i <= 70; ++i) seventy.push_back(std::to_string(i));
  auto many = table_qr_page("", std::nullopt, "10.0.0.2", seventy);
  ASSERT_TRUE(many);
  // Labels past the sixtieth are left out without an error.
  EXPECT_EQ(count_of(many.value(), "<div class=\"c\">"), 60u);
}

class TableQrSheet : public ::testing::Test {
 protected:
  test::TempDir home_{"qs-tableqr-home"};
  test::TempDir data_{"qs-tableqr-data"};
  test::ScopedEnv home_env_{"HOME", home_.path().string()};
  test::ScopedEnv config_env_{"XDG_CONFIG_HOME", (home_.path() / ".config").string()};
  test::ScopedEnv data_env_{"QUORN_DOROD_HOME", data_.path().string()};
  ServerState state_ = empty_server_state();
  std::vector<fs::path> opened_;
  FileOpener opener() {
    // The lambda keeps a pointer to the fixture, so it must not be called after the test ends. A
    // default Status stands for success.
    return [this](const fs::path& p) {
      opened_.push_back(p);
      return Status{};
    };
  }
};

TEST_F(TableQrSheet, WritesToTheDesktopAndOpensIt) {
  EXPECT_EQ(table_qr_sheet(state_, "10.0.0.2", {}, opener()).message(), "테이블을 하나 이상 적어 주세요.");
  // With no Desktop folder yet, the home folder itself is the fallback.
  EXPECT_EQ(desktop_folder(), home_.path());

  fs::create_directories(home_.path() / "Desktop");
  EXPECT_EQ(desktop_folder(), home_.path() / "Desktop");
  fs::create_directories(home_.path() / ".config");
  fs::create_directories(home_.path() / "바탕화면");
  std::ofstream(home_.path() / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/바탕화면\"\n";
  // The user-dirs entry wins over the Desktop folder that also exists, and its $HOME is expanded.
  EXPECT_EQ(desktop_folder(), home_.path() / "바탕화면");

  state_.shop_profile->set(Json{{"name", "Cafe"}});
  std::ofstream(data_.path() / "shop.json") << R"({"chain_asset":"  CAFE  "})";
  auto answer = qs::test::answer_json(table_qr_sheet(state_, "10.0.0.2", {"1", " ", "2"}, opener()));
  ASSERT_TRUE(answer) << answer.message();
  const fs::path sheet = home_.path() / "바탕화면" / "테이블QR.html";
  // The count is the number of labels passed in, the blank one included, while the file holds two
  // cards.
  EXPECT_EQ(
      json_write(answer.value()),
      json_write(Json{
          {"path", sheet.string()}, {"count", 3}, {"say", "브라우저에서 열었습니다. Ctrl+P를 누르면 인쇄됩니다."}}));
  EXPECT_EQ(opened_, std::vector<fs::path>{sheet});
  EXPECT_EQ(count_of(file_text(sheet), "<div class=\"c\">"), 2u);

  // The opener's failure becomes the command's failure, with its reason appended.
  auto refused = table_qr_sheet(state_, "10.0.0.2", {"1"}, [](const fs::path&) { return Status(fail("no opener")); });
  EXPECT_EQ(refused.message(), "브라우저를 열지 못했습니다: no opener");
}

}  // namespace
}  // namespace qs::shop_server
