#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/record_write.h"

namespace qs {
namespace {

struct Inner {
  bool on = false;
  uint8_t small = 0;
};
const RecordForm<Inner>& record_form(Tag<Inner>) {
  static const RecordForm<Inner> form{"Inner", {{"on", &Inner::on}, {"small", &Inner::small}}};
  return form;
}

// Members declared in another order than the form's keys: the form's order
// is the written order.
struct Outer {
  std::vector<std::pair<std::string, int64_t>> seen;
  std::string name;
  std::optional<uint64_t> count;
  Json body;
  Inner inner;
  double amount = 0;
  std::map<std::string, int32_t> tally;
  std::optional<Json> extra;
};
const RecordForm<Outer>& record_form(Tag<Outer>) {
  static const RecordForm<Outer> form{"Outer",
                                      {{"name", &Outer::name, alias("title")},
                                       {"count", &Outer::count},
                                       {"body", &Outer::body},
                                       {"inner", &Outer::inner},
                                       {"amount", &Outer::amount},
                                       {"seen", &Outer::seen},
                                       {"tally", &Outer::tally},
                                       {"extra", &Outer::extra}}};
  return form;
}

TEST(RecordWrite, KeysInFormOrderAbsentAsNull) {
  Outer o;
  o.name = "a\"b";
  o.body = Json::object({{"z", 1}, {"a", nullptr}});
  o.inner = {true, 255};
  o.amount = 3;
  o.seen = {{"m1", -5}, {"m2", 7}};
  o.tally = {{"k", -1}};
  EXPECT_EQ(write_record(o),
            R"({"name":"a\"b","count":null,"body":{"z":1,"a":null},"inner":{"on":true,"small":255},)"
            R"("amount":3.0,"seen":[["m1",-5],["m2",7]],"tally":{"k":-1},"extra":null})");
  o.count = std::numeric_limits<uint64_t>::max();
  o.extra = Json::array({1.5});
  o.amount = std::nan("");
  EXPECT_EQ(write_record(o),
            R"({"name":"a\"b","count":18446744073709551615,"body":{"z":1,"a":null},"inner":{"on":true,"small":255},)"
            R"("amount":null,"seen":[["m1",-5],["m2",7]],"tally":{"k":-1},"extra":[1.5]})");
}

TEST(RecordWrite, ReadsBackThroughTheSameForm) {
  Outer o;
  o.name = "한글";
  o.count = 0;
  o.body = Json("text");
  o.amount = 0.1;
  const std::string text = write_record(o);
  auto back = read_text<Outer>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(write_record(*back), text);
  EXPECT_EQ(back->amount, 0.1);
}

TEST(RecordWrite, ListsAndPrettyForm) {
  std::vector<Inner> list{{true, 1}, {false, 2}};
  EXPECT_EQ(write_record(list), R"([{"on":true,"small":1},{"on":false,"small":2}])");
  EXPECT_EQ(write_record(std::vector<Inner>{}), "[]");
  EXPECT_EQ(write_record_pretty(Inner{true, 3}), "{\n  \"on\": true,\n  \"small\": 3\n}");
}

}  // namespace
}  // namespace qs
