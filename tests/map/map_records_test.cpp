#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/record_write.h"
#include "map/map_records.h"
#include "support/temp_dir.h"

namespace qs::map {
namespace {

const char* kDefaultsCompact =
    R"({"registered":false,"slug":"","name":"","category":"","area":"","shop_url":"","follow_tunnel":false,)"
    R"("created_at":0,"card_pending":false})";

TEST(MapConfig, ReadingCases) {
  struct Case {
    std::string text;
    std::string written;  // compact; empty when the read fails
  };
  const std::vector<Case> cases = {
      {"{}", kDefaultsCompact},
      {"[]", kDefaultsCompact},
      {R"([true,"my-shop"])",
       R"({"registered":true,"slug":"my-shop","name":"","category":"","area":"","shop_url":"","follow_tunnel":false,)"
       R"("created_at":0,"card_pending":false})"},
      {R"({"chain_asset":"X","order_url":{"a":1},"created_at":-1})",
       R"({"registered":false,"slug":"","name":"","category":"","area":"","shop_url":"","follow_tunnel":false,)"
       R"("created_at":-1,"card_pending":false})"},
      {R"({"created_at":1.5})", ""},
      {R"({"created_at":9223372036854775808})", ""},
      {R"({"created_at":"1"})", ""},
      {R"({"registered":1})", ""},
      {R"({"slug":null})", ""},
      {R"({"slug":"a","slug":"b"})", ""},
      {"{}\n{}", ""},
      {R"([true,"s","n","c","a","u",false,0,false,1])", ""},
  };
  for (const auto& c : cases) {
    auto r = read_text<MapConfig>(c.text);
    if (c.written.empty()) {
      EXPECT_FALSE(r.ok()) << c.text;
    } else {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.message();
      EXPECT_EQ(write_record(*r), c.written) << c.text;
    }
  }
  EXPECT_EQ(read_text<MapConfig>(R"({"slug":"a","slug":"b"})").message(), "duplicate field `slug` at line 1 column 18");
  EXPECT_TRUE(read_text<MapConfig>("{}\n\n\n").ok());
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MapConfig, SavedIndentedAndLoadedBack) {
  test::TempDir tmp;
  const fs::path home = tmp / "home";
  EXPECT_EQ(write_record(load_map_json(home)), kDefaultsCompact);

  MapConfig c;
  c.registered = true;
  c.slug = "cafe-1";
  c.name = "카페";
  c.created_at = -1;
  ASSERT_TRUE(save_map_json(home, c).ok());
  EXPECT_EQ(slurp(home / "map.json"),
            "{\n  \"registered\": true,\n  \"slug\": \"cafe-1\",\n  \"name\": \"카페\",\n  \"category\": \"\",\n"
            "  \"area\": \"\",\n  \"shop_url\": \"\",\n  \"follow_tunnel\": false,\n  \"created_at\": -1,\n"
            "  \"card_pending\": false\n}");
  EXPECT_FALSE(fs::exists(home / "map.json.tmp"));
  EXPECT_EQ(write_record(load_map_json(home)), write_record(c));

  std::ofstream(home / "map.json") << R"({"created_at":1.5,"slug":"x"})";
  EXPECT_EQ(write_record(load_map_json(home)), kDefaultsCompact);

  fs::create_directory(home / "map.json.tmp");
  std::ofstream(home / "map.json.tmp" / "keep") << "x";
  auto failed = save_map_json(home, c);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message().rfind("지도 설정을 저장하지 못했습니다: ", 0), 0u) << failed.message();
}

TEST(MapDraft, ValuePathCases) {
  struct Case {
    const char* json;
    std::string error;  // empty: reads
  };
  const std::vector<Case> cases = {
      {R"({"name":"N","category":"cafe","area":"A"})", ""},
      {R"({"name":"N","category":"cafe","area":"A","lat":1})", ""},
      {R"(["N","cafe","A"])", ""},
      {R"(["N","cafe","A","https://x"])", ""},
      {R"({"name":"N","category":"cafe","area":"A","shop_url":null})", "invalid type: null, expected a string"},
      {R"({"category":"cafe"})", "missing field `name`"},
      {R"({"name":"N","area":"A"})", "missing field `category`"},
      {R"({"name":"N","category":"cafe"})", "missing field `area`"},
      {R"(["N","cafe"])", "invalid length 2, expected struct MapDraft with 4 elements"},
      {R"(["N","cafe","A","u","x"])", "invalid length 5, expected fewer elements in array"},
      {R"("N")", "invalid type: string \"N\", expected struct MapDraft"},
  };
  for (const auto& c : cases) {
    auto r = read_value<MapDraft>(*json_parse(c.json));
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.json << ": " << r.message();
      EXPECT_EQ(r->name, "N");
    } else {
      ASSERT_FALSE(r.ok()) << c.json;
      EXPECT_EQ(r.message(), c.error) << c.json;
    }
  }
  EXPECT_EQ(read_value<MapDraft>(*json_parse(R"(["N","cafe","A"])"))->shop_url, "");
}

}  // namespace
}  // namespace qs::map
