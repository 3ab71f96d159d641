#include "base/record_describe.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/record_write.h"

namespace qs {
namespace {

// One record twice: its form described, and its form written out key by key.
struct Described {
  std::string name;
  int64_t at = 0;
  std::optional<std::string> note;
  std::vector<uint32_t> seen;
};
BOOST_DESCRIBE_STRUCT(Described, (), (name, at, note, seen))
const RecordForm<Described>& record_form(Tag<Described>) {
  static const RecordForm<Described> form = described_form<Described>("Row", refuse_unknown_keys);
  return form;
}

struct Written {
  std::string name;
  int64_t at = 0;
  std::optional<std::string> note;
  std::vector<uint32_t> seen;
};
const RecordForm<Written>& record_form(Tag<Written>) {
  static const RecordForm<Written> form{
      "Row",
      {{"name", &Written::name}, {"at", &Written::at}, {"note", &Written::note}, {"seen", &Written::seen}},
      refuse_unknown_keys};
  return form;
}

std::vector<std::string> field_names(const RecordShape& shape) {
  std::vector<std::string> out;
  for (const FieldShape& f : shape.fields) out.push_back(f.name);
  return out;
}

// The described form is the written one: its name, keys in their order,
// each key's kind and the record's options, and so the same text both ways.
TEST(RecordDescribe, TheDescribedFormIsTheWrittenOne) {
  const RecordShape& d = record_form(Tag<Described>{}).shape();
  const RecordShape& w = record_form(Tag<Written>{}).shape();
  EXPECT_EQ(d.name, w.name);
  EXPECT_EQ(field_names(d), (std::vector<std::string>{"name", "at", "note", "seen"}));
  EXPECT_EQ(field_names(d), field_names(w));
  ASSERT_EQ(d.fields.size(), w.fields.size());
  for (size_t i = 0; i < d.fields.size(); ++i)
    EXPECT_EQ(&d.fields[i].kind->shape(), &w.fields[i].kind->shape()) << d.fields[i].name;
  EXPECT_EQ(d.refuse_unknown, w.refuse_unknown);

  const Described one{"till", 42, std::nullopt, {1, 2}};
  const Written two{"till", 42, std::nullopt, {1, 2}};
  EXPECT_EQ(write_record(one), write_record(two));
  EXPECT_EQ(write_record(one), R"({"name":"till","at":42,"note":null,"seen":[1,2]})");

  const auto read = read_text<Described>(R"({"name":"a","at":7,"note":"n","seen":[3]})");
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->name, "a");
  EXPECT_EQ(read->at, 7);
  EXPECT_EQ(read->note, "n");
  EXPECT_EQ(read->seen, std::vector<uint32_t>{3});
  for (const char* text : {R"({"name":"a","at":7,"note":null,"seen":[],"extra":1})", R"({"name":"a","seen":[]})"})
    EXPECT_EQ(read_text<Described>(text).message(), read_text<Written>(text).message()) << text;
}

// A member the form lists as not written is left out both ways: it keeps
// the struct's own value when read, and no key holds it when written.
struct WithCache {
  std::string name;
  int64_t cached = 7;
};
BOOST_DESCRIBE_STRUCT(WithCache, (), (name))
const RecordForm<WithCache>& record_form(Tag<WithCache>) {
  static const RecordForm<WithCache> form =
      described_form<WithCache>("WithCache", refuse_unknown_keys, not_written(&WithCache::cached));
  return form;
}

TEST(RecordDescribe, AMemberListedAsNotWrittenIsNeitherReadNorWritten) {
  EXPECT_EQ(write_record(WithCache{"a", 9}), R"({"name":"a"})");
  const auto read = read_text<WithCache>(R"({"name":"b"})");
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->cached, 7);
  EXPECT_FALSE(read_text<WithCache>(R"({"name":"b","cached":1})").ok()) << "its name is no key of the form";
}

// A form whose count is met by a lie: a member it writes listed as not
// written, so that a member it does not name passes. The listed member is
// left out all the same (what is written changes, and its tests see it),
// and the member left unnamed still shows where the struct's floating
// members are told, whatever the form says of them.
struct MarkedAMember {
  std::string name;
  int64_t qty = 0;
  double price_rvn = 0;
};
BOOST_DESCRIBE_STRUCT(MarkedAMember, (), (name, qty))
const RecordForm<MarkedAMember>& record_form(Tag<MarkedAMember>) {
  static const RecordForm<MarkedAMember> form =
      described_form<MarkedAMember>("MarkedAMember", not_written(&MarkedAMember::qty));
  return form;
}

TEST(RecordDescribe, AMemberMarkedNotWrittenIsNotWrittenThoughTheFormNamesIt) {
  EXPECT_EQ(write_record(MarkedAMember{"a", 3, 1.5}), R"({"name":"a"})");
  const RecordShape& shape = record_form(Tag<MarkedAMember>{}).shape();
  ASSERT_EQ(shape.fields.size(), 1u);
  EXPECT_EQ(shape.fields[0].name, "name");
  EXPECT_EQ(shape.floating_offsets, std::vector<size_t>{offsetof(MarkedAMember, price_rvn)});
  // Floating members however held, and none where no member holds one.
  struct Held {
    std::optional<double> a;
    std::vector<float> b;
    std::string c;
    std::pair<int, double> d;
  };
  const RecordForm<Held> held{"Held", NoFields{}, not_written(&Held::a, &Held::b, &Held::c, &Held::d)};
  EXPECT_EQ(held.shape().floating_offsets,
            (std::vector<size_t>{offsetof(Held, a), offsetof(Held, b), offsetof(Held, d)}));
  EXPECT_EQ(record_form(Tag<WithCache>{}).shape().floating_offsets, std::vector<size_t>{});
}

}  // namespace
}  // namespace qs
