/*
 * Checks small filters that pull texts, numbers or rows out of loosely typed lists. Entries of the
 * wrong kind are mostly skipped without an error, so each input mixes good rows with near misses
 * and the expected list shows which survive. Several functions also take a limit, and some append
 * to a vector the caller owns. The later tests cover files on disk and keyed tables.
 */
#include "records/list_filters.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

namespace qs {
namespace {


TEST(ListFilters, MembersOfLists) {
  EXPECT_EQ(json_array_strings(test::parse_list(R"(["a",1,null,"b",["c"]])")), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(json_array_strings({}).empty());
  // The name stands in only when the id is missing. An id of the wrong kind drops the row, so "x"
  // never appears.
  EXPECT_EQ(model_ids(test::parse_list(R"([{"id":5,"name":"x"},{"name":"y"},{"id":"z"}])")), (std::vector<std::string>{"y", "z"}));
  // Only the JSON boolean true marks a row as redacted, not "true" or 1, and a row without an
  // asset is dropped.
  EXPECT_EQ(redacted_pass_assets(test::parse_list(R"([{"redacted":"true","asset":"A"},{"redacted":1,"asset":"B"},{"redacted":true},{"redacted":true,"asset":"C"}])")),
            (std::vector<std::string>{"C"}));
  const auto keys = asset_cid_keys(test::parse_list(R"([{"asset":"A","cid":"Q"},{"asset":"B","cid":5}])"));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], std::string("A\x01Q", 3));
  // The limit counts members looked at, not texts returned: 1 and "a" use it up, so "b" is never
  // reached.
  const auto clipped = clipped_string_members(test::parse_list(R"([1,"a","b"])"), 2);
  ASSERT_EQ(clipped.size(), 1u);
  EXPECT_EQ(clipped[0], "a");
  Json long_text = Json::array({std::string(79, 'x') + "가나"});
  // Each text is cut to 80 characters, not bytes: the 79 x's and one whole syllable stay, 82 bytes
  // in all.
  EXPECT_EQ(clipped_string_members(long_text.get<std::vector<Json>>(), 60)[0], std::string(79, 'x') + "가");
  // Negative costs and texts are dropped, but zero stays. The last expected 0 matches -0.0 because
  // the two compare equal as doubles.
  EXPECT_EQ(attack_hourly_costs(test::parse_list(R"([{"attack_hourly_cost":12.5},{"attack_hourly_cost":-1},{"attack_hourly_cost":"3"},{"attack_hourly_cost":0},{"attack_hourly_cost":-0.0}])")),
            (std::vector<double>{12.5, 0, 0}));
  const std::vector<std::pair<bool, char>> cands = {{true, 'a'}, {false, 'b'}, {true, 'c'}};
  // The numbers are positions counted from 0. 2 picks 'c' both times, 1 hits a candidate whose
  // flag is false, 7 and -1 are out of range, and 0.0 is no integer.
  EXPECT_EQ(unsure_candidates(test::parse_list("[2,1,7,-1,0.0,2]"), cands), (std::vector<char>{'c', 'c'}));
  EXPECT_EQ(names_not_listed({"a", "b", "a"}, {}).size(), 3u);
  EXPECT_EQ(names_not_listed({"a", "b"}, {"a"}), (std::vector<std::string_view>{"b"}));
}

TEST(ListFilters, AssetNames) {
  // A name qualifies when it ends in "!", and all trailing marks are stripped for the root, so
  // "X!!" gives "X" and "!" gives the empty text. Results keep the reply's own key order; sorted
  // by bytes, "!" would come first.
  const Json reply = test::parse(R"({"ABC!":1,"ABC":1,"X!!":1,"!":1,"A!B":1})");
  EXPECT_EQ(owner_token_roots(reply), (std::vector<std::string>{"ABC", "X", ""}));
  EXPECT_EQ(owner_token_names(reply), (std::vector<std::string>{"ABC!", "X!!", "!"}));
  const std::pair<const char*, std::vector<std::string>> roots[] = {
      {R"({"SHOP!":1})", {"SHOP"}},
      {R"({"SHOP/CARD":1,"SHOP#M1":1,"$SHOP":1})", {}},
      {R"({"SHOP!!":1})", {"SHOP"}},
      {R"({"SHOP!":1,"SHOP/CARD":1,"CLUB!!":1})", {"SHOP", "CLUB"}},
      {R"({"!!":1})", {""}},
      {R"(["SHOP!"])", {}},
  };
  for (const auto& [reply_text, expected] : roots)
    EXPECT_EQ(owner_token_roots(test::parse(reply_text)), expected) << reply_text;
}

TEST(ListFilters, Lookups) {
  // The numeric code 7 comes first but must not match the text "7".
  const auto tickets = test::parse_list(R"([{"code":7,"n":1},{"code":"7","n":2}])");
  ASSERT_NE(find_by_code(tickets, "7"), nullptr);
  EXPECT_EQ(find_by_code(tickets, "7")->at("n"), 2);
  EXPECT_EQ(find_by_code(tickets, "8"), nullptr);

  // A time that is not an integer becomes null, but the item is still listed.
  const auto items = awaiting_payment_items(test::parse(R"([{"quoted_at":1.5},{"quoted_at":9}])"));
  EXPECT_EQ(json_write(Json(items)), R"([{"status":"awaiting_payment","at":null},{"status":"awaiting_payment","at":9}])");
  EXPECT_TRUE(awaiting_payment_items(test::parse(R"({"a":1})")).empty());

  EXPECT_EQ(relay_texts(test::parse_list(R"(["wss://a",{"relay":"wss://b"},{"relay":5},5])")), (std::vector<std::string>{"wss://a", "wss://b"}));
  EXPECT_EQ(shortened_texts({"123456789012", "1234567890123", "RAbcdefghijklmnopqrstuvwxyz", "x", "y"}, 3),
            (std::vector<std::string>{"123456789012", "1234\u20260123", "RAbc\u2026wxyz"}));
  EXPECT_TRUE(shortened_texts({}, 3).empty());
  EXPECT_TRUE(text_in_lists("b", {"a"}, {"b"}));
  EXPECT_FALSE(text_in_lists("c", {"a"}, {"b"}));

  std::vector<std::string> ids;
  // Both calls append to the same vector, so "c" lands after "a". The finished job and the rows
  // without a text id add nothing.
  stale_create_job_ids(test::parse_list(R"([{"id":"a","status":"x","at":0},{"id":"b","status":"done","at":0},{"status":"x","at":0}])"),
                       2'592'000, ids);
  record_ids(test::parse_list(R"([{"id":"c"},{"id":1}])"), ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c"}));
}

TEST(ListFilters, CollectionSteps) {
  const std::string cid = "QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG";  // 46 bytes
  // A, B and E survive, with spaces trimmed from both halves. C fails on its lower-case "qm", D on
  // the extra separator after the cid, and the fifth has no separator.
  std::vector<std::string> entries = {"A\x01" + cid, "B\x01 " + cid + " ", "C\x01qm" + cid.substr(2),
                                      "D\x01" + cid + "\x01", "no separator", " E \x01" + cid};
  const auto pairs = listed_cid_pairs(entries, 200);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"B", cid}));
  EXPECT_EQ(pairs[2].first, "E");
  // The limit of 200 counts entries read, not pairs found, so the valid entry behind 300 others is
  // out of reach.
  std::vector<std::string> many(300, "x");
  many.push_back("Z\x01" + cid);
  EXPECT_TRUE(listed_cid_pairs(many, 200).empty());

  struct Case {
    const char* text;
    std::vector<uint32_t> want;
  };
  // The text is split at "-" and a piece that is no 32-bit unsigned number is dropped without
  // ending the scan. 4294967296 is one too large and vanishes, while 4294967295 stays. A leading
  // plus is accepted, a lone plus is not.
  const Case cases[] = {{"2025-01-15", {2025, 1, 15}}, {"2025-1-x5", {2025, 1}}, {"+7", {7}}, {"12", {12}},
                        {"", {}},                      {"-3-", {3}},            {"4294967296-4294967295", {4294967295u}},
                        {"+-1", {1}}};
  for (const Case& c : cases) EXPECT_EQ(date_number_pieces(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace qs

#include <fstream>
#include <map>

namespace qs {
namespace {

TEST(ListFilters, VoicePackFiles) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("voice-pack-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const VoicePackFile table[] = {{"cfg", "onnx/tts.json", 3}, {"license", "LICENSE", 2}, {"gone", "x", 0}};
  std::filesystem::create_directories(dir / "onnx");
  std::ofstream(dir / "onnx/tts.json") << "abc";
  std::filesystem::create_directory(dir / "LICENSE");
  // The file "cfg" has its listed 3 bytes. A folder named LICENSE doesn't count as the file, and
  // an absent file is missing even with a listed size of 0.
  EXPECT_EQ(missing_pack_files(dir, table), (std::vector<std::string>{"license", "gone"}));
  // Opening the stream truncates the file, leaving 2 bytes where the table wants 3.
  std::ofstream(dir / "onnx/tts.json") << "ab";
  EXPECT_EQ(missing_pack_files(dir, std::span(table, 1)), (std::vector<std::string>{"cfg"}));
  std::filesystem::remove_all(dir);
  // Without a table argument the built-in one is used; with the folder gone, all eight of its
  // files are missing.
  EXPECT_EQ(missing_pack_files(dir).size(), 8u);
}

TEST(ListFilters, KeyedTables) {
  const std::map<std::string, int> first = {{"a", 1}, {"b", 2}, {"c", 3}};
  const auto keep = [](const auto& e) -> std::optional<int> {
    if (e.second == 3) return std::nullopt;
    return e.second;
  };
  EXPECT_EQ(keys_absent_from(first, std::map<std::string, int>{}, keep), (std::vector<int>{1, 2}));
  // Only the key is compared: "a" is left out although its value differs between the maps.
  EXPECT_EQ(keys_absent_from(first, std::map<std::string, int>{{"a", 0}}, keep), (std::vector<int>{2}));
  std::vector<std::pair<std::string, int>> out;
  // New means not in the second list. Repeats within one call are kept, so this adds x, y and x,
  // and the next call adds only z.
  append_new_texts<int>({"x", "y", "x"}, {}, 7, out);
  append_new_texts<int>({"x", "z"}, {"x"}, 8, out);
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(out.back(), (std::pair<std::string, int>{"z", 8}));
}

}  // namespace
}  // namespace qs
