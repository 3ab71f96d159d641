/*
 * Pins down how read_body turns request text into the body types of customers, owner, staff,
 * scanner, phone and relays, and how it words a refusal. Text that should read goes through
 * read_ok, which hands back the body for checks on its members; text that should not goes through
 * expect_refusals, which compares the message, with its column, and the path to the failing spot.
 * A body may come as an object with named keys or as an array in field order, and many tests set
 * the two forms side by side.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/record.h"
#include "base/record_write.h"
#include "nostr/query_body.h"
#include "orders/order_bodies.h"
#include "phone_api/phone_bodies.h"
#include "refunds/refund_bodies.h"
#include "shop_owner/owner_bodies.h"
#include "shop_server/request_bodies.h"

namespace qs::shop_server {
namespace {

using nostr::QueryBody;
using orders::ClaimBody;
using orders::OrderBody;
using orders::SlotsBody;
using orders::StateBody;
using orders::WaitAdd;
using orders::WaitCancel;
using orders::WaitRef;
using phone_api::SendBody;
using refunds::StaffRefundBody;
using shop_owner::AdminAiBody;
using shop_owner::IssueBody;
using shop_owner::PublishBody;
using shop_owner::ScanBody;
using shop_owner::ScanInBody;

// A failed read is recorded and a default T is returned, so the test runs on and its later checks
// may fail as well; the first failure is the one that prints the text and the fault. T must be
// default-constructible.
template <class T>
T read_ok(const std::string& text) {
  BodyRead<T> r = read_body<T>(text);
  EXPECT_TRUE(r.ok()) << text << " -> " << r.fault.text();
  return r.ok() ? *r.value : T{};
}

// A refused body: the reader's text and the path as "a.b[2]".
struct Refusal {
  std::string text;
  // In a type error the column is that of the value's last character, counted from 1: in {"id":5
  // the 5 is column 7. For trailing characters it is the first one too many.
  std::string message;
  std::string path;
};

// The ASSERT returns from this helper alone: a text that reads after all skips the rest of its
// table, while the calling test goes on. It also keeps the fault checks away from a body that was
// accepted.
template <class T>
void expect_refusals(const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    BodyRead<T> r = read_body<T>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.fault.message, c.message) << c.text;
    EXPECT_EQ(r.fault.path_text(), c.path) << c.text;
  }
}

// ---------------------------------------------------------------- customers

TEST(CustomerBodies, ClaimAndAsk) {
  auto claim = read_ok<ClaimBody>(R"({"deliver_to":"RAddr","id":"sale-1","x":{"y":[1,{}]}})");
  EXPECT_EQ(claim.id, "sale-1");
  EXPECT_EQ(claim.deliver_to, "RAddr");
  EXPECT_EQ(read_ok<ClaimBody>(R"(["s","R"])").deliver_to, "R");
  EXPECT_EQ(read_ok<AskBody>(R"({"question":""})").question, "");  // emptiness is the handler's check
  EXPECT_EQ(read_ok<AskBody>(R"(["q?"])").question, "q?");

  // A missing key is reported at the closing brace, once the object has been read. An array is
  // refused when short and also when long: the third string starts at column 10, where the closing
  // bracket was due.
  expect_refusals<ClaimBody>({
      {R"({"id":5,"deliver_to":"R"})", "invalid type: integer `5`, expected a string at line 1 column 7", "id"},
      {R"({"id":"a"})", "missing field `deliver_to` at line 1 column 10", ""},
      {R"(["a"])", "invalid length 1, expected struct ClaimBody with 2 elements at line 1 column 5", ""},
      {R"(["a","b","c"])", "trailing characters at line 1 column 10", ""},
      {R"("a")", "invalid type: string \"a\", expected struct ClaimBody at line 1 column 3", ""},
      {R"({"id":"a","deliver_to":"b"} {})", "trailing characters at line 1 column 29", ""},
      // a key that names no field is still a step of the path
      {R"({"zz":tru,"id":"a","deliver_to":"b"})", "expected ident at line 1 column 10", "zz"},
  });
  expect_refusals<AskBody>({
      {R"([])", "invalid length 0, expected struct AskBody with 1 element at line 1 column 2", ""},
      {R"({"question":null})", "invalid type: null, expected a string at line 1 column 16", "question"},
  });
}

TEST(CustomerBodies, WaitingList) {
  auto add = read_ok<WaitAdd>(R"({"item":"cake","contact":"010"})");
  EXPECT_EQ(add.qty, 1);
  EXPECT_EQ(add.name, "");
  add = read_ok<WaitAdd>(R"({"item":"cake","qty":500,"name":"민지","contact":"010"})");
  EXPECT_EQ(add.qty, 500);  // the range is the waiting list's check
  EXPECT_EQ(add.name, "민지");
  add = read_ok<WaitAdd>(R"(["cake",2,"n","c"])");
  EXPECT_EQ(add.contact, "c");

  auto cancel = read_ok<WaitCancel>(R"({"id":4,"k":"key"})");
  EXPECT_EQ(cancel.id, 4);
  EXPECT_EQ(read_ok<WaitCancel>(R"({"id":-9223372036854775808,"k":""})").id, INT64_MIN);

  // A default fills in for an absent key, not for null: qty left out gives 1, qty null is refused.
  // In the short array, positions count from 0: name at 2 gets its default and contact at 3 stops
  // the read, hence length 3 for two elements.
  expect_refusals<WaitAdd>({
      {R"({"item":"cake"})", "missing field `contact` at line 1 column 15", ""},
      // contact has no default: its position, not the count read, is named
      {R"(["cake",2])", "invalid length 3, expected struct WaitAdd with 4 elements at line 1 column 10", ""},
      {R"({"item":"a","qty":"2","contact":"c"})",
       "invalid type: string \"2\", expected i64 at line 1 column 21", "qty"},
      {R"({"item":"a","qty":null,"contact":"c"})", "invalid type: null, expected i64 at line 1 column 22", "qty"},
  });
  // An i64 must be written as an integer: 4.0 and 4e0 are whole but floating, and both are told
  // back as 4.0. 9223372036854775808 is one above the largest i64, whereas the smallest is
  // accepted above.
  expect_refusals<WaitCancel>({
      {R"({"id":4.0,"k":"x"})", "invalid type: floating point `4.0`, expected i64 at line 1 column 9", "id"},
      {R"({"id":4e0,"k":"x"})", "invalid type: floating point `4.0`, expected i64 at line 1 column 9", "id"},
      {R"({"id":9223372036854775808,"k":"x"})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 25", "id"},
      {R"({"id":"4","k":"x"})", "invalid type: string \"4\", expected i64 at line 1 column 9", "id"},
  });
}

TEST(CustomerBodies, OrderObjectForm) {
  auto o = read_ok<OrderBody>(R"({"items":[{"name":"라떼","qty":2}],"total":12000,"currency":"krw"})");
  EXPECT_EQ(record_json(o.items), Json::parse(R"([{"name":"라떼","qty":2,"options":null,"note":null}])"));
  EXPECT_EQ(o.total, 12000.0);
  EXPECT_EQ(o.currency, "krw");
  EXPECT_FALSE(o.at || o.note || o.table || o.wait);

  // null reads as absent for every optional or defaulted key
  o = read_ok<OrderBody>(
      R"({"items":null,"total":-1,"at":null,"currency":"RVN","note":null,"table":null,"wait":null})");
  // items is a variant: a list is held as separate entries, null or an object as plain Json.
  // std::get with the wrong alternative throws and so fails the test.
  EXPECT_TRUE(std::get<Json>(o.items).is_null());
  EXPECT_EQ(o.total, -1.0);
  EXPECT_FALSE(o.at || o.note || o.table || o.wait);

  o = read_ok<OrderBody>(
      R"({"items":{"a":1},"total":1.5,"at":1700000000,"currency":"RVN","note":"n","table":"3",)"
      R"("wait":{"key":"k","id":7}})");
  EXPECT_TRUE(std::get<Json>(o.items).is_object());
  EXPECT_EQ(o.at, 1700000000);
  EXPECT_EQ(o.note, "n");
  EXPECT_EQ(o.table, "3");
  ASSERT_TRUE(o.wait);
  EXPECT_EQ(o.wait->id, 7);
  EXPECT_EQ(o.wait->key, "k");
  EXPECT_EQ(read_ok<OrderBody>(R"({"items":3,"total":0,"currency":"","wait":[1,"k"]})").wait->key, "k");
}

// Any value reads as the order's items; a line's member of another kind is
// held apart, and only an object is a line.
TEST(CustomerBodies, OrderLinesTakeAnyValue) {
  // Five entries: a full line, an object whose four members are of another kind, an array, a
  // number and null. The array has four values in a line's order but stays a list; the array form
  // that bodies and wait accept does not extend to lines.
  const auto o = read_ok<OrderBody>(R"({"items":[{"name":"라떼","qty":2.5,"options":["얼음"],"note":"n","x":{}},)"
                                    R"({"name":5,"qty":"2","options":[1,"x"],"note":{}},["라떼",1,null,null],7,null],)"
                                    R"("total":1,"currency":"KRW"})");
  const auto& items = std::get<std::vector<orders::SentItem>>(o.items);
  ASSERT_EQ(items.size(), 5u);
  const auto& kept = std::get<orders::SentLine>(items[0]);
  EXPECT_EQ(*orders::sent_value(kept.name), "라떼");
  EXPECT_EQ(orders::sent_value(kept.qty)->as_given, 2.5);
  EXPECT_EQ(*orders::sent_value(kept.options), std::vector<std::string>{"얼음"});
  EXPECT_EQ(*orders::sent_value(kept.note), "n");
  const auto& odd = std::get<orders::SentLine>(items[1]);
  // sent_value gives nothing for a member of another kind, while the member itself still holds
  // what was sent, as qty does with the string 2. One number among its entries is enough to put
  // options as a whole in that state.
  EXPECT_FALSE(orders::sent_value(odd.name) || orders::sent_value(odd.qty) || orders::sent_value(odd.options) ||
               orders::sent_value(odd.note));
  EXPECT_EQ(std::get<Json>(*odd.qty), "2");
  EXPECT_TRUE(std::holds_alternative<std::vector<Json>>(items[2]));
  EXPECT_EQ(std::get<Json>(items[3]), 7);
  EXPECT_TRUE(std::get<Json>(items[4]).is_null());
}

TEST(CustomerBodies, OrderArrayForm) {
  // Field order: items, total, at, currency, note, table, wait. Six elements are enough since the
  // last, wait, has a default.
  auto o = read_ok<OrderBody>(R"([[],1,null,"RVN",null,"t"])");
  EXPECT_FALSE(o.wait);
  EXPECT_EQ(o.table, "t");
  o = read_ok<OrderBody>(R"([[],1,5,"RVN","n",null,[2,"k"]])");
  EXPECT_EQ(o.at, 5);
  ASSERT_TRUE(o.wait);
  EXPECT_EQ(o.wait->id, 2);

  expect_refusals<OrderBody>({
      // table is optional, not defaulted: the array may not end before it
      {R"([[],1,null,"RVN",null])", "invalid length 5, expected struct OrderBody with 7 elements at line 1 column 22",
       ""},
      // at is passed over; currency at position 3 is named
      {R"([[],1])", "invalid length 3, expected struct OrderBody with 7 elements at line 1 column 6", ""},
      {R"([[],1,null,"RVN",null,null,null,1])", "trailing characters at line 1 column 33", ""},
  });
}

TEST(CustomerBodies, OrderFailuresCarryTheirPath) {
  // A wrong value names its own key, wait.key; a missing key names the object lacking it, wait; a
  // missing or doubled key of the body itself leaves the path empty. List positions count from 0,
  // so items[1] is the second line. A doubled key is refused as soon as its second name is read,
  // at column 19, even if both values agree.
  expect_refusals<OrderBody>({
      {R"({"items":[],"total":"12000","currency":"KRW"})",
       "invalid type: string \"12000\", expected f64 at line 1 column 27", "total"},
      {R"({"items":[],"total":1,"currency":"KRW","wait":{"id":4}})",
       "missing field `key` at line 1 column 54", "wait"},
      {R"({"items":[],"total":1,"currency":"KRW","wait":{"id":4,"key":1}})",
       "invalid type: integer `1`, expected a string at line 1 column 61", "wait.key"},
      {R"({"items":[],"total":1,"currency":"KRW","wait":"x"})",
       "invalid type: string \"x\", expected struct WaitRef at line 1 column 49", "wait"},
      {R"({"items":[],"total":1,"currency":"KRW","wait":[4]})",
       "invalid length 1, expected struct WaitRef with 2 elements at line 1 column 49", "wait"},
      // items takes any value, but its text must still be JSON
      {R"({"items":[{"name":"a"},{"name":tru}],"total":1,"currency":"KRW"})",
       "expected ident at line 1 column 35", "items[1].name"},
      {R"({"total":1,"currency":"KRW"})", "missing field `items` at line 1 column 28", ""},
      {R"({"items":[],"items":[],"total":1,"currency":"KRW"})", "duplicate field `items` at line 1 column 19", ""},
      {R"({"items":[],"total":1,"currency":"KRW","at":1.5})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 47", "at"},
  });
}

TEST(CustomerBodies, Slots) {
  EXPECT_EQ(read_ok<SlotsBody>(R"({"items":[]})").tz_offset_min, 0);
  EXPECT_EQ(read_ok<SlotsBody>(R"({"items":[],"tz_offset_min":-540})").tz_offset_min, -540);
  // The outer array is the body, not the list of items: its one element becomes items, an object
  // here, and the offset falls back to 0.
  auto s = read_ok<SlotsBody>(R"([{"x":1}])");
  EXPECT_EQ(s.items, Json::parse(R"({"x":1})"));
  EXPECT_EQ(s.tz_offset_min, 0);
  expect_refusals<SlotsBody>({
      {R"([])", "invalid length 0, expected struct SlotsBody with 2 elements at line 1 column 2", ""},
      {R"({"tz_offset_min":60})", "missing field `items` at line 1 column 20", ""},
  });
}

// ---------------------------------------------------------------- owner, staff, scanner

TEST(OwnerBodies, StaffRefund) {
  const std::string full =
      R"({"order_address":"RA","request_id":"00112233445566778899aabbccddeeff","to":"RB","krw":5000,)"
      R"("reason":"파손","passphrase":null})";
  auto r = read_ok<StaffRefundBody>(full);
  EXPECT_EQ(r.krw, 5000.0);
  EXPECT_FALSE(r.passphrase);
  EXPECT_EQ(r.reason, "파손");
  auto without = read_ok<StaffRefundBody>(
      R"({"order_address":"RA","request_id":"x","to":"RB","krw":5000,"reason":"r"})");
  EXPECT_FALSE(without.passphrase);
  // The array needs all six elements, passphrase included, though an object may leave it out or
  // set it to null. An amount of -1 reads: its range is not checked here.
  EXPECT_EQ(read_ok<StaffRefundBody>(R"(["a","b","c",-1,"r","pw"])").passphrase, "pw");

  expect_refusals<StaffRefundBody>({
      {R"({"order_address":"RA","request_id":"x","to":"RB","krw":"5000","reason":"r"})",
       "invalid type: string \"5000\", expected f64 at line 1 column 61", "krw"},
      {R"({"order_address":"RA","to":"x","to":"y"})", "duplicate field `to` at line 1 column 35", ""},
      {R"(["a","b","c",1,"r"])",
       "invalid length 5, expected struct StaffRefundBody with 6 elements at line 1 column 19", ""},
  });
}

TEST(OwnerBodies, StateAndPublish) {
  auto s = read_ok<StateBody>(R"({"address":"RA","state":"anything"})");
  EXPECT_EQ(s.state, "anything");
  EXPECT_FALSE(s.from);
  s = read_ok<StateBody>(R"(["RA","paid"])");
  EXPECT_FALSE(s.from);
  EXPECT_EQ(read_ok<StateBody>(R"(["RA","ready","making"])").from, "making");

  auto p = read_ok<PublishBody>(R"({"shop":null})");
  EXPECT_TRUE(p.shop.is_null());
  EXPECT_FALSE(p.ai_provider);
  p = read_ok<PublishBody>(R"({"shop":{"name":"가게","menu":[]},"ai_provider":"gemini"})");
  EXPECT_EQ(p.shop["name"], "가게");
  EXPECT_EQ(p.ai_provider, "gemini");

  expect_refusals<StateBody>({
      {R"(["RA"])", "invalid length 1, expected struct StateBody with 3 elements at line 1 column 6", ""},
  });
  // A null shop reads, as above, but an absent one does not. ai_provider may be left out of an
  // object but not off the array, unlike from in StateBody.
  expect_refusals<PublishBody>({
      {R"({"ai_provider":"x"})", "missing field `shop` at line 1 column 19", ""},
      {R"([{}])", "invalid length 1, expected struct PublishBody with 2 elements at line 1 column 4", ""},
  });
}

TEST(OwnerBodies, AdminAi) {
  auto a = read_ok<AdminAiBody>(R"({"provider":"p","message":"m","state":{},"history":{"role":"user"}})");
  EXPECT_TRUE(a.history.is_object());  // what the page sends is its business
  EXPECT_FALSE(a.pieces);              // typed whole
  // The box says which parts were pasted.
  auto pasted = read_ok<AdminAiBody>(R"({"provider":"p","message":"ab","state":{},"history":[],)"
                                     R"("pieces":[{"text":"a","passed_on":false},{"text":"b","passed_on":true}]})");
  ASSERT_TRUE(pasted.pieces);
  ASSERT_EQ(pasted.pieces->size(), 2u);
  EXPECT_EQ((*pasted.pieces)[1].text, "b");
  EXPECT_TRUE((*pasted.pieces)[1].passed_on);
  // With several keys missing, the second text names the first of them, provider. In the third,
  // the unclosed string swallows ] and }, so the input ends at column 72 while history[2].text is
  // being read: history takes any value, but its steps are still recorded.
  expect_refusals<AdminAiBody>({
      {R"({"provider":"p","message":"m","history":[]})", "missing field `state` at line 1 column 43", ""},
      {R"({"other":1})", "missing field `provider` at line 1 column 11", ""},
      {R"({"provider":"p","message":"m","state":{},"history":[{},{},{"text":"abc]})",
       "EOF while parsing a string at line 1 column 72", "history[2].text"},
      {R"({"provider":"p","message":"m","state":{},"history":[],"pieces":[{"text":"m"}]})",
       "missing field `passed_on` at line 1 column 76", "pieces[0]"},
  });
}

TEST(OwnerBodies, Issue) {
  // units is pasted in as raw JSON text, so cases can give numbers the field itself could not
  // hold.
  const auto with_units = [](const std::string& units) {
    return R"({"name":"A","qty":1000,"units":)" + units +
           R"(,"reissuable":true,"ipfs_hash":null,"confirm":" A ","passphrase":"pw"})";
  };
  auto i = read_ok<IssueBody>(with_units("8"));
  EXPECT_EQ(i.units, 8);
  // qty is kept twice: the floating number as it was sent, and an Amount counted in sats, 1000 *
  // kPerRvn here.
  EXPECT_EQ(i.qty.as_given, 1000.0);
  EXPECT_EQ(i.qty.amount, Amount::from_sats(1000 * Amount::kPerRvn));
  EXPECT_FALSE(i.ipfs_hash);
  EXPECT_EQ(i.confirm, " A ");
  EXPECT_EQ(i.passphrase, "pw");
  EXPECT_EQ(read_ok<IssueBody>(R"(["A",1,0,false,"Qm","A",null])").ipfs_hash, "Qm");

  // A u8 runs from 0 to 255, so 256 is one too many and -1 one too few, each an invalid value; 2.5
  // is an invalid type instead. A fault inside the array form has no key to name, so the path
  // gives the position: [5] is confirm, the sixth element.
  expect_refusals<IssueBody>({
      {with_units("256"), "invalid value: integer `256`, expected u8 at line 1 column 34", "units"},
      {with_units("-1"), "invalid value: integer `-1`, expected u8 at line 1 column 33", "units"},
      {with_units("2.5"), "invalid type: floating point `2.5`, expected u8 at line 1 column 34", "units"},
      {R"({"name":"A","qty":1,"units":0,"reissuable":1,"confirm":"A"})",
       "invalid type: integer `1`, expected a boolean at line 1 column 44", "reissuable"},
      // every element is required in the array form, the optional last one too
      {R"(["A",1,0,false,null,"A"])",
       "invalid length 6, expected struct IssueBody with 7 elements at line 1 column 24", ""},
      {R"(["A",1,0,false,null,null,null])", "invalid type: null, expected a string at line 1 column 24", "[5]"},
  });
}

TEST(OwnerBodies, Scans) {
  EXPECT_EQ(read_ok<ScanBody>(R"({"query":"TICKET01","from":"scanner"})").query, "TICKET01");
  EXPECT_EQ(read_ok<ScanInBody>(R"(["PASS#1"])").asset, "PASS#1");
  // Digits without quotes are not turned into a string, so a query made of digits has to arrive
  // quoted.
  expect_refusals<ScanBody>({
      {R"({"query":12345678})", "invalid type: integer `12345678`, expected a string at line 1 column 17", "query"},
  });
  expect_refusals<ScanInBody>({
      {R"({})", "missing field `asset` at line 1 column 2", ""},
  });
}

// ---------------------------------------------------------------- phone and relays

TEST(PhoneBodies, Send) {
  EXPECT_EQ(read_ok<SendBody>(R"({"hex":""})").hex, "");
  EXPECT_EQ(read_ok<SendBody>(R"(["0100"])").hex, "0100");
  // Two bodies back to back: the first is complete at column 12, and the brace that follows
  // refuses the whole text.
  expect_refusals<SendBody>({
      {R"({"hex":1})", "invalid type: integer `1`, expected a string at line 1 column 8", "hex"},
      {R"({"hex":"00"}{"hex":"01"})", "trailing characters at line 1 column 13", ""},
  });
}

TEST(PhoneBodies, QueryFilter) {
  // An empty filter reads in both forms, and the last text gives the body itself as an array.
  // Lists left out come back empty.
  for (const char* text : {R"({"filter":{}})", R"({"filter":[]})", R"([{}])"}) {
    auto q = read_ok<QueryBody>(text);
    EXPECT_TRUE(q.filter.kinds.empty() && q.filter.authors.empty() && q.filter.p.empty() && q.filter.e.empty()) << text;
  }
  auto q = read_ok<QueryBody>(R"({"filter":[[1,30402],["a","b"]]})");
  EXPECT_EQ(q.filter.kinds, (std::vector<int64_t>{1, 30402}));
  EXPECT_EQ(q.filter.authors, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(q.filter.p.empty());
  // The keys #p and #e fill p and e. P holds a number and still does not disturb the read, so it
  // is not taken for #p.
  q = read_ok<QueryBody>(
      R"({"filter":{"#p":["x"],"since":5,"limit":10,"#e":["y"],"ids":[],"authors":["ab"],"P":1}})");
  EXPECT_EQ(q.filter.p, (std::vector<std::string>{"x"}));
  EXPECT_EQ(q.filter.e, (std::vector<std::string>{"y"}));
  EXPECT_EQ(q.filter.authors, (std::vector<std::string>{"ab"}));

  // An absent list is empty but a null one is refused, as is a null filter. The path uses the key
  // as sent, #e, not the member's name.
  expect_refusals<QueryBody>({
      {R"({"filter":null})", "invalid type: null, expected struct QueryFilter at line 1 column 14", "filter"},
      {R"({})", "missing field `filter` at line 1 column 2", ""},
      {R"({"filter":{"kinds":[1.5]}})", "invalid type: floating point `1.5`, expected i64 at line 1 column 23",
       "filter.kinds[0]"},
      {R"({"filter":{"authors":null}})", "invalid type: null, expected a sequence at line 1 column 25",
       "filter.authors"},
      {R"({"filter":{"authors":["a","b",3]}})", "invalid type: integer `3`, expected a string at line 1 column 31",
       "filter.authors[2]"},
      {R"({"filter":{"kinds":[],"kinds":[]}})", "duplicate field `kinds` at line 1 column 29", "filter"},
      {R"({"filter":{"#e":"ab"}})", "invalid type: string \"ab\", expected a sequence at line 1 column 20",
       "filter.#e"},
  });
}

// ---------------------------------------------------------------- any body, query string

TEST(ShopBodies, BodyOfAnyValueStillEndsWithItsValue) {
  // Blank space around the value is accepted. A Json body takes any value, so in the second text
  // it is the check for what follows the value that refuses, at the x in column 13.
  auto v = read_body<Json>(R"( {"a":[1,2]} )");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ((*v.value)["a"][1], 2);
  auto bad = read_body<Json>(R"({"a":[1,2]} x)");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.fault.message, "trailing characters at line 1 column 13");
}

}  // namespace
}  // namespace qs::shop_server
