/*
 * Checks how a node program's version is read, first from given output text and then by running
 * small shell scripts in its place. The answer has three states: new enough, too old, or unknown,
 * where unknown is null and never false.
 */
#include "base/json.h"
#include "node/node_version.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/answer_json.h"
#include "support/temp_dir.h"

namespace qs::node {
namespace {

using namespace std::chrono_literals;

TEST(NodeVersion, ReadsTheVersionLine) {
  struct {
    const char* out;
    const char* line;  // nullptr: null
    int ok;            // 1 true, 0 false, -1 null
  } cases[] = {
      {"Daemon version v4.8.0.0-abcdef\nCopyright\n", "Daemon version v4.8.0.0-abcdef", 1},
      {"Daemon version v4.7.2\n", "Daemon version v4.7.2", 0},
      {"v5.0.0", "v5.0.0", 1},
      {"  v10.0  \r\n", "v10.0", 1},
      {"Daemon v4 build 7.1\n", "Daemon v4 build 7.1", 0},
      {"v4\n", nullptr, -1},
      {"version 4.8.0\n", "version 4.8.0", -1},
      {"", nullptr, -1},
      {"level.v\nv4.8.0\n", "level.v", -1},
      {"v99999999999.1.0\n", "v99999999999.1.0", -1},
      {"v4.\n", "v4.", 0},
      {"v4.99999999999\n", "v4.99999999999", 0},
  };
  // The rows put the limit at 4.8, compared as numbers, so v10.0 passes. An unreadable major
  // number gives null, but a missing or overflowing minor counts as too low: "v4." and
  // "v4.99999999999" are both false. "level.v" is taken as the version line, and the better line
  // after it isn't tried.
  for (const auto& c : cases) {
    Json r = test::answer_json(node_version_of_output(c.out));
    if (c.line)
      EXPECT_EQ(r["line"], c.line) << c.out;
    else
      EXPECT_TRUE(r["line"].is_null()) << c.out;
    if (c.ok < 0)
      EXPECT_TRUE(r["ok"].is_null()) << c.out;
    else
      EXPECT_EQ(r["ok"], c.ok == 1) << c.out;
  }
}

// The temporary stream closes at the end of its statement, before the script is run; Linux refuses
// to execute a file still open for writing.
fs::path script(const test::TempDir& dir, const char* name, const std::string& body) {
  fs::path p = dir / name;
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

TEST(NodeVersion, RunsTheProgramWithALimit) {
  test::TempDir dir;
  // The script prints its line only when the first argument is exactly -version, so a good answer
  // also proves what was passed.
  auto good = script(dir, "ravend", "[ \"$1\" = -version ] && echo 'Daemon version v4.8.0.0-abc'");
  Json r = test::answer_json(node_version_at(good));
  EXPECT_EQ(json_write(r), R"({"known":true,"path":")" + good.string() +
                               R"(","line":"Daemon version v4.8.0.0-abc","ok":true,"say":"이 판으로 끝까지 따라잡을 수 있습니다."})");

  auto slow = script(dir, "slow-ravend", "sleep 30; echo v4.8.0");
  // The script would sleep 30 seconds; the 200ms limit ends the wait, and the program stays known
  // with its version null.
  Json s = test::answer_json(node_version_at(slow, 200ms));
  EXPECT_EQ(s["known"], true);
  EXPECT_TRUE(s["line"].is_null());
  EXPECT_TRUE(s["ok"].is_null());
  EXPECT_EQ(s["say"], "판을 읽지 못했습니다. 그대로 씁니다.");

  Json gone = test::answer_json(node_version_at(dir / "missing"));
  EXPECT_TRUE(gone["ok"].is_null());
  EXPECT_EQ(json_write(test::answer_json(node_version_at(std::nullopt))),
            R"({"known":false,"why":"노드 프로그램을 찾지 못했습니다."})");
}

}  // namespace
}  // namespace qs::node
