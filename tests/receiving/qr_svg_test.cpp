// QR codes as SVG: the drawing's form, the size limit, and codes that a
// reader decodes back to the text (with the Debian tools when present).
#include "receiving/qr_svg.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>

#include "support/temp_dir.h"

namespace qs::receiving {
namespace {

TEST(QrSvg, VersionOneDrawing) {
  auto svg = qr_svg_text("A");
  ASSERT_TRUE(svg) << svg.message();
  const std::string& s = svg.value();
  EXPECT_TRUE(s.starts_with(
      R"(<?xml version="1.0" standalone="yes"?><svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="232" height="232" viewBox="0 0 232 232" shape-rendering="crispEdges">)"
      R"(<rect x="0" y="0" width="232" height="232" fill="#ffffff"/><path fill="#111111" d="M32 32h8v8H32V32M40 32h8v8H40V32)"))
      << s.substr(0, 400);
  EXPECT_TRUE(s.ends_with(R"("/></svg>)"));
  EXPECT_EQ(s.find('\n'), std::string::npos);
}

TEST(QrSvg, SizesAndTheLimit) {
  struct Case {
    size_t bytes;
    const char* size;  // nullptr: refused
  } cases[] = {
      {1, "232"},
      {20, "231"},     // version 2 at level M holds 20 bytes: 25 + 8 modules of 7 pixels
      {2331, "370"},   // version 40: 185 modules of 2 pixels
      {2332, nullptr},
  };
  for (const auto& c : cases) {
    auto svg = qr_svg_text(std::string(c.bytes, 'a'));
    if (!c.size) {
      ASSERT_FALSE(svg) << c.bytes;
      EXPECT_EQ(svg.message(), "QR을 만들지 못했습니다: data too long");
      continue;
    }
    ASSERT_TRUE(svg) << c.bytes << ": " << svg.message();
    EXPECT_NE(svg.value().find(std::string("width=\"") + c.size + "\" height=\"" + c.size + "\""), std::string::npos)
        << c.bytes;
  }
}

// The dark modules of a drawing, read back from its path as (row, column)
// of the symbol, with the symbol's side.
struct ReadBack {
  int side = 0;
  std::set<std::pair<int, int>> dark;
  bool squares_ok = true;
};

ReadBack read_back(const std::string& svg) {
  ReadBack r;
  std::smatch m;
  if (!std::regex_search(svg, m, std::regex(R"re(width="(\d+)")re"))) return r;
  const int size = std::stoi(m[1]);
  const std::string d = svg.substr(svg.find(" d=\"") + 4);
  const std::regex square(R"re(M(\d+) (\d+)h(\d+)v(\d+)H(\d+)V(\d+))re");
  int unit = 0;
  for (auto it = std::sregex_iterator(d.begin(), d.end(), square); it != std::sregex_iterator(); ++it) {
    const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), u = std::stoi((*it)[3]);
    unit = u;
    // Each square closes on its own corner with sides of one module.
    if (std::stoi((*it)[4]) != u || std::stoi((*it)[5]) != x || std::stoi((*it)[6]) != y || x % u || y % u)
      r.squares_ok = false;
    r.dark.emplace(y / u - 4, x / u - 4);
  }
  if (unit) r.side = size / unit - 8;
  return r;
}

TEST(QrSvg, DrawingReadsBackToTheSymbol) {
  for (const std::string& text : std::vector<std::string>{"A", "hello, 가게", std::string(300, '7')}) {
    const ReadBack r = read_back(*qr_svg_text(text));
    ASSERT_TRUE(r.squares_ok) << text;
    ASSERT_EQ((r.side - 21) % 4, 0) << text;
    const auto dark = [&](int row, int col) { return r.dark.count({row, col}) > 0; };
    // Nothing in the quiet zone.
    for (const auto& [row, col] : r.dark) {
      EXPECT_GE(row, 0);
      EXPECT_GE(col, 0);
      EXPECT_LT(row, r.side);
      EXPECT_LT(col, r.side);
    }
    // The three finder patterns: a dark ring, a light ring, a dark 3x3 core.
    for (const auto& [top, left] : {std::pair{0, 0}, std::pair{0, r.side - 7}, std::pair{r.side - 7, 0}}) {
      for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j) {
          const int ring = std::max(std::abs(i - 3), std::abs(j - 3));
          EXPECT_EQ(dark(top + i, left + j), ring != 2) << text << " finder at " << top << "," << left;
        }
    }
    // The timing patterns alternate between the finders.
    for (int k = 8; k < r.side - 8; ++k) {
      EXPECT_EQ(dark(6, k), k % 2 == 0) << text;
      EXPECT_EQ(dark(k, 6), k % 2 == 0) << text;
    }
  }
}

bool have(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(QrSvg, DecodesBackToTheText) {
  if (!have("rsvg-convert") || !have("zbarimg")) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) and zbarimg (zbar-tools) are needed";
  test::TempDir dir("qs-qr");
  for (const std::string& text : {std::string("http://192.168.0.7:8790/?table=A%26B"), std::string("테이블 3 — 주문"),
                                 std::string("1234567890"), std::string("日本語テキスト")}) {
    auto svg = qr_svg_text(text);
    ASSERT_TRUE(svg) << svg.message();
    std::ofstream(dir.path() / "q.svg", std::ios::trunc) << svg.value();
    const std::string png = (dir.path() / "q.png").string();
    run("rsvg-convert -o '" + png + "' '" + (dir.path() / "q.svg").string() + "'");
    const std::string decoded = run("zbarimg --quiet --raw -Sbinary '" + png + "'");
    EXPECT_EQ(decoded.substr(0, decoded.find_last_not_of('\n') + 1), text) << text;
  }
}

}  // namespace
}  // namespace qs::receiving
