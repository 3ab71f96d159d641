/*
 * Checks small helpers, namely distance, two sort orders, UTF-16 reading and asset row output,
 * together with the provider table and the two kinds of value slots. Each expected order or text
 * fixes one result for mixed input, including missing and oddly typed members.
 */
#include <algorithm>
#include <cmath>

#include "app/helpers.h"
#include "app/shared_services.h"

namespace qs {
namespace {

TEST(Helpers, Distance) {
  EXPECT_EQ(distance_metres(37.5, 127.0, 37.5, 127.0), 0.0);
  // One degree on a sphere of radius 6,371,000 m is 6,371,000 * pi / 180, about 111,194.93 m,
  // along the equator and along a meridian alike. Half the circle is 6,371,000 * pi.
  EXPECT_DOUBLE_EQ(distance_metres(0, 0, 0, 1), 111194.92664455874);
  EXPECT_DOUBLE_EQ(distance_metres(0, 0, 1, 0), 111194.92664455874);
  EXPECT_DOUBLE_EQ(distance_metres(0, 0, 0, 180), 20015086.79602057);
}

TEST(Helpers, AddressBookOrder) {
  std::vector<Json> book = {Json{{"id", "a"}, {"balance", 1}},
                            Json{{"id", "b"}, {"label", ""}, {"balance", 5}},
                            Json{{"id", "c"}, {"label", "shop"}, {"balance", 0}},
                            Json{{"id", "d"}, {"balance", "100"}},
                            Json{{"id", "e"}, {"label", "home"}, {"balance", 2.5}}};
  // The comparator must be a strict weak ordering for the sort to be defined; the stable sort
  // keeps entries it finds equal in their input order. Here b has the larger balance, 5, but its
  // empty label counts as none, so it follows e and c.
  std::stable_sort(book.begin(), book.end(), addr_book_order);
  std::string order;
  for (const auto& e : book) order += e["id"].get<std::string>();
  EXPECT_EQ(order, "ecbad");  // labelled first; then by balance; text balance counts as 0
}

TEST(Helpers, BackupCandidateOrder) {
  std::vector<Json> found = {
      Json{{"id", 1}, {"scheme", "app"}, {"verification", "partial"}, {"path", "/b"}},
      Json{{"id", 2}, {"at", 100}},
      Json{{"id", 3}, {"at", 150.0}},  // a floating-point `at` counts as none
      Json{{"id", 4}, {"at", 200}},
      Json{{"id", 5}, {"scheme", "app"}, {"verification", "complete"}, {"path", "/z"}},
      Json{{"id", 6}, {"scheme", "other"}, {"path", "/a"}},
      Json{{"id", 7}, {"scheme", "quillstone"}, {"verification", "partial"}, {"path", "/a"}},
  };
  // Candidates with an integer time come first, newest first: 4 (200), then 2 (100). Among the
  // rest the path decides late: 5 leads with "/z" because it is complete, and 6 follows 1 although
  // "/a" is before "/b".
  std::stable_sort(found.begin(), found.end(), backup_candidate_order);
  std::vector<int> ids;
  for (const auto& c : found) ids.push_back(c["id"].get<int>());
  EXPECT_EQ(ids, (std::vector<int>{4, 2, 5, 7, 1, 6, 3}));  // "\"/a\"" sorts before "null"
}

TEST(Helpers, Utf16UpToTheFirstZero) {
  // The length is given because the bytes contain zeros, which would end a plain C string after
  // "Q". Read as little-endian pairs they are Q, s, 0, x, and reading stops at the 0.
  const std::string bytes("Q\0s\0\0\0x\0", 8);
  EXPECT_EQ(read_utf16z(bytes), (std::vector<std::uint16_t>{'Q', 's'}));
  EXPECT_TRUE(read_utf16z(std::string("\0\0a\0", 4)).empty());
  // The third byte has no partner and is dropped.
  EXPECT_EQ(read_utf16z(std::string("a\0b", 3)), (std::vector<std::uint16_t>{'a'}));
  EXPECT_TRUE(read_utf16z("").empty());
}

TEST(Helpers, AssetRowsAreCompact) {
  std::vector<AssetRow> rows(2);
  rows[0] = AssetRow{"SHOP/TEA", 2.5, std::string("Qm1"), true, "SHOP", 2, true};
  // NaN has no JSON form and is written as null, as are the three empty optionals, so a row has
  // the same seven keys in the same order whatever it lacks.
  rows[1] = AssetRow{"$X#Y", std::nan(""), std::nullopt, false, "X", std::nullopt, std::nullopt};
  EXPECT_EQ(write_asset_rows(rows),
            R"([{"name":"SHOP/TEA","amount":2.5,"ipfs_hash":"Qm1","mine":true,"root":"SHOP","units":2,"reissuable":true},)"
            R"({"name":"$X#Y","amount":null,"ipfs_hash":null,"mine":false,"root":"X","units":null,"reissuable":null}])");
  EXPECT_EQ(write_asset_rows({}), "[]");
}

TEST(SharedServices, ProviderTableIsExact) {
  EXPECT_EQ(provider_defaults("groq")->model, "openai/gpt-oss-120b");
  EXPECT_TRUE(provider_defaults("groq")->base_url.ends_with("/openai/v1"));
  for (const char* id : {"openai", "xai", "meta"}) EXPECT_TRUE(provider_defaults(id)->base_url.ends_with("/v1")) << id;
  for (const char* id : {"OpenAI", "openai ", "anthropic", "google", "custom"}) EXPECT_FALSE(provider_defaults(id)) << id;
}

TEST(SharedServices, PassphraseSlotAndHandBackSlot) {
  // The passphrase slot is shared by the whole process, so this holds only if no earlier test left
  // a value; the clear below keeps that true for later ones.
  EXPECT_FALSE(auto_passphrase());
  auto_passphrase_set("first words");
  auto_passphrase_set("second");
  EXPECT_EQ(auto_passphrase().value(), "second");
  auto_passphrase_clear();
  EXPECT_FALSE(auto_passphrase());

  Slot<std::string> slot;
  slot.put("a");
  slot.put("b");
  // A second put replaces the first value, and take empties the slot, so the next take finds
  // nothing.
  EXPECT_EQ(slot.take().value(), "b");
  EXPECT_FALSE(slot.take());
  EXPECT_EQ(fail_with_text("x").kind, ServiceFailure::Kind::Fail);
  EXPECT_EQ(refuse_with_text("y").text, "y");
}

}  // namespace
}  // namespace qs
