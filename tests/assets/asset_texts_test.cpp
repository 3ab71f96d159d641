/*
 * Checks where an asset's shown texts come from, how names are compared, and how a certificate row
 * is escaped.
 */
#include "assets/asset_texts.h"
#include "base/json.h"

namespace qs::assets {
namespace {

TEST(AssetTexts, MetadataAndNames) {
  const Json other = *json_parse(R"({"name_en":"Gold","description_en":5})");
  const Json asset = *json_parse(R"({"name":"금","description":"설명"})");
  EXPECT_EQ(metadata_text(&other, &asset, "en", "name"), "Gold");
  EXPECT_EQ(metadata_text(&other, &asset, "ko", "name"), "금");
  // "description_en" is the number 5, so it is passed over and the asset's own description is
  // used.
  EXPECT_EQ(metadata_text(&other, &asset, "en", "description"), "설명");
  EXPECT_EQ(metadata_text(nullptr, nullptr, "en", "name"), std::nullopt);
  // The stored name is trimmed and matched without regard to case.
  EXPECT_TRUE(asset_member_matches(*json_parse(R"({"asset":"  fan.club "})"), "FAN.CLUB"));
  EXPECT_FALSE(asset_member_matches(*json_parse(R"({"asset":5})"), "5"));
  EXPECT_FALSE(has_foreign_name_byte("ABC_1.2"));
  EXPECT_FALSE(has_foreign_name_byte(""));
  for (const char* bad : {"ABC-1", "ABC 1", "ABC가"}) EXPECT_TRUE(has_foreign_name_byte(bad)) << bad;
}

TEST(AssetTexts, CertificateRows) {
  // An empty value gives no row, not an empty one.
  EXPECT_EQ(cert_detail_row("label", "", false), "");
  EXPECT_EQ(cert_detail_row("A&B", "<b>'x\"", true),
            R"(<div><dt>A&amp;B</dt><dd class="small">&lt;b&gt;&#39;x&quot;</dd></div>)");
  EXPECT_EQ(cert_detail_row("L", "v", false), "<div><dt>L</dt><dd>v</dd></div>");
}

}  // namespace
}  // namespace qs::assets
