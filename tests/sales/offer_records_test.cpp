/*
 * Feeds JSON text through read_value into AutoOffer and Offer and compares the fields or the exact
 * error text. Both types can come as an object or as a list in field order, and a list of offers
 * may mix the two forms. The reader checks presence and type, not range: a negative price and a
 * negative cap pass here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/record_write.h"
#include "sales/offer_records.h"

namespace qs::sales {
namespace {

// Dereferences the result unchecked, so the cases must be valid JSON.
Json parse(const std::string& text) { return *read_text<Json>(text); }

TEST(AutoOffers, Forms) {
  // The unknown key other is skipped, and the absent krw becomes 0.
  auto o = read_value<AutoOffer>(
      parse(R"({"asset":"CAKE","qty":1,"address":"RA","deliver_to":"RB","daily_cap":10,"rvn":2.5,"other":[]})"));
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_EQ(o->qty.as_given, 1.0);
  EXPECT_EQ(o->krw, 0.0);
  EXPECT_EQ(o->rvn.as_given, 2.5);

  // krw is the last element, so a list of six can leave it out; -1 is then the cap and 3 the rvn.
  auto six = read_value<AutoOffer>(parse(R"(["A",2,"RA","RB",-1,3])"));
  ASSERT_TRUE(six.ok()) << six.message();
  EXPECT_EQ(six->krw, 0.0);
  EXPECT_EQ(six->daily_cap, -1.0);
  auto seven = read_value<AutoOffer>(parse(R"(["A",2,"RA","RB",5,3,50000])"));
  ASSERT_TRUE(seven.ok()) << seven.message();
  EXPECT_EQ(seven->krw, 50000.0);
  EXPECT_EQ(seven->deliver_to, "RB");

  // a key given twice in the command's JSON: the parsed value kept the last
  auto twice = read_value<AutoOffer>(
      parse(R"({"asset":"A","qty":1,"qty":3,"address":"RA","deliver_to":"RB","daily_cap":1,"rvn":1})"));
  ASSERT_TRUE(twice.ok()) << twice.message();
  EXPECT_EQ(twice->qty.as_given, 3.0);
}

TEST(AutoOffers, Refusals) {
  struct Case {
    std::string json;
    std::string error;
  };
  // krw may be absent but not null. Of several missing fields the first in field order is named,
  // so {"rvn":1} reports asset. A list needs six or seven elements, though the text for a short
  // one speaks of 7.
  const std::vector<Case> cases = {
      {R"({"asset":"A","qty":1,"address":"RA","deliver_to":"RB","daily_cap":1,"rvn":1,"krw":null})",
       "invalid type: null, expected f64"},
      {R"({"asset":"A","qty":"1","address":"RA","deliver_to":"RB","daily_cap":1,"rvn":1})",
       "invalid type: string \"1\", expected f64"},
      {R"({"asset":"A","qty":1,"address":"RA","deliver_to":"RB","daily_cap":1})", "missing field `rvn`"},
      {R"({"rvn":1})", "missing field `asset`"},
      {R"({"asset":"A","qty":1,"daily_cap":1,"rvn":1})", "missing field `address`"},
      {R"({"asset":5,"qty":1,"address":"RA","deliver_to":"RB","daily_cap":1,"rvn":1})",
       "invalid type: integer `5`, expected a string"},
      {R"(["A",2,"RA","RB",5,3,1,0])", "invalid length 8, expected fewer elements in array"},
      {R"(["A",2,"RA","RB",5])", "invalid length 5, expected struct AutoOffer with 7 elements"},
      {R"("A")", "invalid type: string \"A\", expected struct AutoOffer"},
  };
  for (const auto& c : cases) {
    auto r = read_value<AutoOffer>(parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.message(), c.error) << c.json;
  }
  // one element failing fails the whole argument
  auto list = read_value<std::vector<AutoOffer>>(parse(
      R"([["A",1,"RA","RB",1,1],["B",1,"RA","RB",1,1],{"asset":"C","qty":1,"deliver_to":"RB","daily_cap":1,"rvn":1}])"));
  // The two good entries ahead of the bad one are not handed back, and the text does not say which
  // entry failed.
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.message(), "missing field `address`");
}

TEST(Offers, Forms) {
  auto o = read_value<Offer>(parse(R"({"asset":"A","qty":1,"price":-5,"currency":"KRW","address":"RA"})"));
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_EQ(o->price, -5.0);
  auto list = read_value<std::vector<Offer>>(parse(R"([["A",1,2,"RVN","RA"],{"address":"RB","currency":"KRW",)"
                                                   R"("price":3.5,"qty":0,"asset":""}])"));
  ASSERT_TRUE(list.ok()) << list.message();
  EXPECT_EQ(list->at(1).address, "RB");
  EXPECT_EQ(list->at(1).price, 3.5);
  // written by the member-pass and peer-shop code in table order
  EXPECT_EQ(write_record(list->at(1)), R"({"asset":"","qty":0.0,"price":3.5,"currency":"KRW","address":"RB"})");

  struct Case {
    std::string json;
    std::string error;
  };
  // Offer has no optional field: four elements are refused, and a sixth is one too many even when
  // it is null.
  const std::vector<Case> cases = {
      {R"({"asset":"A","qty":1,"currency":"KRW","address":"RA"})", "missing field `price`"},
      {R"({"address":"RA"})", "missing field `asset`"},
      {R"(["A",1,2,"RVN"])", "invalid length 4, expected struct Offer with 5 elements"},
      {R"(["A",1,2,"RVN","RA",null])", "invalid length 6, expected fewer elements in array"},
      {R"(null)", "invalid type: null, expected struct Offer"},
  };
  for (const auto& c : cases) {
    auto r = read_value<Offer>(parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.message(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace qs::sales
