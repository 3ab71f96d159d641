/*
 * Tests how the group-buy book is read from and saved to its JSON file, and how dates and group
 * terms are taken from item data. The fixture writes raw text into the data home, and the tests
 * load it, save it and compare the text again.
 */
#include "groupbuy/groupbuy_book.h"

#include "groupbuy_home.h"

namespace qs::groupbuy::test {
namespace {

class GroupBuyBookFile : public GroupBuyHome {};

TEST_F(GroupBuyBookFile, NonObjectFilesReadAsTheNewBook) {
  for (const char* text : {"[]", "\"text\"", "5", "{broken"}) {
    put_book(text);
    EXPECT_EQ(json_write(load_groupbuy_book().value), R"({"paid":[],"wait":[],"ship":{},"window_h":24,"next_id":1})")
        << text;
  }
}

TEST_F(GroupBuyBookFile, WrongTypedArraysAreRepairedOnlyWhenUsedAndSaved) {
  put_book(R"({"next_id":3,"wait":5,"paid":[]})");
  // Loading keeps the wrong value as it is; book_array treats it as empty, and saving writes it as
  // []. Key order is kept.
  GroupBuyBook b = load_groupbuy_book();
  EXPECT_EQ(b.value["wait"], 5);
  EXPECT_TRUE(book_array(b.value, "wait").empty());
  ASSERT_TRUE(save_groupbuy_book(b));
  EXPECT_EQ(book_text(), "{\n  \"next_id\": 3,\n  \"wait\": [],\n  \"paid\": []\n}");
}

TEST_F(GroupBuyBookFile, DamagedBookIsMovedAsideByTheFirstSave) {
  // Cut-off JSON marks the book as damaged, and the save keeps the old file under a new name.
  put_book("{\"paid\":[{\"order\":\"RA\"");
  GroupBuyBook b = load_groupbuy_book();
  EXPECT_TRUE(b.damaged);
  ASSERT_TRUE(save_groupbuy_book(b));
  EXPECT_EQ(count_named("groupbuy.json.bad-"), 1);
  EXPECT_FALSE(load_groupbuy_book().damaged);
}

TEST_F(GroupBuyBookFile, DatesAndTerms) {
  struct Case {
    const char* text;
    std::optional<int64_t> ymd;
  };
  // Days are not checked against the month, so 2026-02-31 passes. Years 1999 and 3000 are refused.
  const Case dates[] = {
      {" 2026-10-25 ", 20261025}, {"2026-02-31", 20260231}, {"2026-1-25", std::nullopt}, {"1999-10-25", std::nullopt},
      {"2026-13-01", std::nullopt}, {"2026-10-00", std::nullopt}, {"2026/10/25", std::nullopt}, {"3000-01-01", std::nullopt},
      {"2026-+1-25", 20260125},
  };
  for (const Case& c : dates) EXPECT_EQ(parse_ymd(c.text), c.ymd) << c.text;

  auto terms = [](const char* group) { return group_terms(parse(std::string(R"({"group":)") + group + "}")); };
  EXPECT_FALSE(terms(R"({"pickup":"2026-11-05","deadline":"2026-11-06"})"));
  // A deadline on the pickup day is allowed; one day later gives no terms.
  EXPECT_EQ(terms(R"({"pickup":"2026-11-05","deadline":"2026-11-05"})")->deadline, 20261105);
  EXPECT_FALSE(terms("null"));
  EXPECT_FALSE(terms(R"({"pickup":20261105,"deadline":"2026-11-05"})"));
  struct MinCase {
    const char* min;
    int64_t want;
  };
  // A minimum that is not a whole number of at least 1 becomes 1.
  for (const MinCase& m : {MinCase{"0", 1}, {"-3", 1}, {"2.5", 1}, {"\"4\"", 1}, {"7", 7}, {"null", 1}})
    EXPECT_EQ(terms((std::string(R"({"pickup":"2026-11-05","deadline":"2026-10-25","min":)") + m.min + "}").c_str())->minimum,
              m.want)
        << m.min;
}

}  // namespace
}  // namespace qs::groupbuy::test
