/*
 * Checks how a remote order is read, written, compared and given a file name, with no node
 * involved. One valid order text, kOrder, is the base for most cases, and order_with changes a
 * single member of it so that a failure points at that member. Reading goes two ways, from a
 * parsed value or straight from text, and the text path adds a line and column to its messages.
 * Messages are compared whole, so a change of wording fails here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/record_write.h"
#include "sales/remote_sale.h"

namespace qs::sales {
namespace {

const std::string kTxid(64, 'a');
// Must stay below kTxid: namespace-scope objects of one source file are initialised in the order
// of their definitions. Member order and the spelling 1.0 matter too, because write_record's
// output is compared with this text.
const std::string kOrder = R"({"id":"o1","asset":"ASSET","qty":1.0,"to":"RTo","order_addr":"RPay","paid_rvn":12.5,)"
                           R"("payment_txid":")" + kTxid + R"(","payment_vout":0})";
const char* kUnknownNote =
    "unknown field `note`, expected one of `id`, `asset`, `qty`, `to`, `order_addr`, `paid_rvn`, `payment_txid`, "
    "`payment_vout`";

// A discarded value removes the member, which leaves null free to be tested as a value; other
// values replace the member or, as with `note`, add it.
Json order_with(const char* key, Json value) {
  Json o = *json_parse(kOrder);
  if (value.is_discarded())
    o.erase(key);
  else
    o[key] = std::move(value);
  return o;
}

TEST(RemoteOrder, ValuePathCases) {
  struct Case {
    const char* what;
    Json value;
    std::string error;  // empty: reads
  };
  const Json gone(Json::value_t::discarded);
  // payment_vout stops at 32 bits: 4294967295 is read, 4294967296 and the floating 1.0 are not,
  // while qty takes the integer 2. An array is read by position and needs exactly 8 elements.
  const std::vector<Case> cases = {
      {"whole", *json_parse(kOrder), ""},
      {"qty 2", order_with("qty", 2), ""},
      {"qty 2e0", order_with("qty", *json_parse("2e0")), ""},
      {"vout max", order_with("payment_vout", 4294967295u), ""},
      {"vout too large", order_with("payment_vout", 4294967296u), "invalid value: integer `4294967296`, expected u32"},
      {"vout negative", order_with("payment_vout", -1), "invalid value: integer `-1`, expected u32"},
      {"vout fraction", order_with("payment_vout", 1.0), "invalid type: floating point `1.0`, expected u32"},
      {"vout missing", order_with("payment_vout", gone), "missing field `payment_vout`"},
      {"paid text", order_with("paid_rvn", "1.5"), "invalid type: string \"1.5\", expected f64"},
      {"qty text", order_with("qty", "2"), "invalid type: string \"2\", expected f64"},
      {"to null", order_with("to", nullptr), "invalid type: null, expected a string"},
      {"extra key", order_with("note", "x"), kUnknownNote},
      {"extra null key", order_with("note", nullptr), kUnknownNote},
      {"empty", Json::object(), "missing field `id`"},
      {"text", Json("o1"), "invalid type: string \"o1\", expected struct Order"},
      {"array", *json_parse(R"(["a","ASSET",1,"to","addr",2.5,"t",0])"), ""},
      {"short array", *json_parse(R"(["a","ASSET",1,"to","addr",2.5,"t"])"),
       "invalid length 7, expected struct Order with 8 elements"},
      {"long array", *json_parse(R"(["a","ASSET",1,"to","addr",2.5,"t",0,1])"),
       "invalid length 9, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto r = read_value<Order>(c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.what << ": " << r.message();
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.message(), c.error) << c.what;
    }
  }
}

TEST(RemoteOrder, WrittenFormAndRecordFile) {
  auto order = read_value<Order>(order_with("qty", 1));
  ASSERT_TRUE(order.ok());
  EXPECT_EQ(write_record(*order), kOrder);  // 1 written as 1.0, 12.5 as is

  const std::string file = R"({"note":"x","order":)" + kOrder + R"(,"state":"anything"})";
  auto record = read_text<Record>(file);
  ASSERT_TRUE(record.ok()) << record.message();
  EXPECT_FALSE(record->txid);
  // A record drops its foreign `note` and writes an absent txid as null; the order inside it is
  // stricter and refuses foreign members.
  EXPECT_EQ(write_record(*record), R"({"order":)" + kOrder + R"(,"state":"anything","txid":null})");
  auto with_null = read_text<Record>(R"({"order":)" + kOrder + R"(,"state":"prepared","txid":null})");
  ASSERT_TRUE(with_null.ok());
  EXPECT_FALSE(with_null->txid);

  std::string foreign = kOrder;
  foreign.insert(1, R"("note":1,)");
  auto bad = read_text<Record>(R"({"order":)" + foreign + R"(,"state":"prepared"})");
  ASSERT_FALSE(bad.ok());
  // The column is that of the key's closing quote: `{"order":{` fills columns 1 to 10 and `"note"`
  // 11 to 16.
  EXPECT_EQ(bad.message(), std::string(kUnknownNote) + " at line 1 column 16");
  auto dup = read_text<Order>(R"({"id":"a","id":"b"})");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.message(), "duplicate field `id` at line 1 column 14");
}

TEST(RemoteOrder, Equality) {
  Order a = *read_value<Order>(*json_parse(kOrder));
  Order b = a;
  EXPECT_TRUE(remote_order_equal(a, b));
  b.qty = typed_amount(1);  // the same number
  EXPECT_TRUE(remote_order_equal(a, b));
  b.payment_txid = std::string(64, 'A');
  EXPECT_FALSE(remote_order_equal(a, b));
  b = a;
  b.payment_vout = 1;
  EXPECT_FALSE(remote_order_equal(a, b));
  a.paid_rvn = b.paid_rvn = typed_amount(std::nan(""));
  b.payment_vout = 0;
  // NaN compares unequal even to itself, so an order holding one never matches, not even its own
  // copy.
  EXPECT_FALSE(remote_order_equal(a, a));
}

TEST(RemoteOrder, FileNameIsTheDigestOfTheId) {
  // The name is the SHA-256 of the id in lowercase hex plus `.json`, so its length is fixed and no
  // character of the id reaches the path.
  EXPECT_EQ(remote_sale_file_name("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json");
}

}  // namespace
}  // namespace qs::sales
