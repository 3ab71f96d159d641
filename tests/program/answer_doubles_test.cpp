// Money is an Amount: every floating number the program answers with, in a
// command's or a route's declared answer and down through its records, is
// found here by its type and must stand in answer_doubles.txt beside this
// test, keyed by its record's C++ type, with why it is no Amount (a price in the shop's currency, a rate, a
// figure shown only). An Amount or a TypedAmount member is none of these,
// however it is named; a double that holds RVN is, however it is spelled
// (an alias, a member of a new record). A double put into a Json member
// escapes the type: the test programs' answer check fails a floating number
// found inside a Json member that answer_json_floats.txt does not name, and
// here each of its lines must name a Json member of an answer. Both lists
// only shrink: each version of one in the tree's own history holds no line
// the one before it lacked.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/core/demangle.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/record.h"
#include "commands/registry.h"
#include "program/subsystems.h"
#include "shop_server/routes.h"
#include "support/program_routes.h"

namespace qs::program {
namespace {

constexpr const char* kListPath = "tests/program/answer_doubles.txt";
constexpr const char* kJsonListPath = "tests/program/answer_json_floats.txt";
constexpr const char* kThisTest = "tests/program/answer_doubles_test.cpp";

// A record's C++ type as the list names it: qualified, without the
// project's own `qs::` (`sales::SaleRow`). Two records of one form name are
// still two types, so a copied form hides no double.
std::string type_key(const RecordShape& record) {
  std::string name = record.type ? boost::core::demangle(record.type->name()) : record.name;
  if (name.starts_with("qs::")) name.erase(0, 4);
  return name;
}

// The doubles found: each "Type::member" (or "command <name>", "route
// <METHOD> <path>"), with the key that the list's older lines gave it, by
// the form's name.
using Found = std::map<std::string, std::string>;

// What the answers hold: each double, and each record member of Json (any
// value), as "Type::member".
struct Answered {
  Found doubles;
  std::set<std::string> json_members;
};

// Collects every double and Json member under `shape`, `where` naming the
// place for a double that is not a record's member (`was` the same by form
// names), `member` whether it is one.
void find_doubles(const ValueShape& shape, const std::string& where, const std::string& was, bool member,
                  std::set<const RecordShape*>& seen, Answered& out) {
  if (&shape == &value_shape<double>()) {
    out.doubles.emplace(where, was);
    return;
  }
  if (shape.form == ValueForm::any && member) out.json_members.insert(where);
  if (shape.form == ValueForm::record) {
    if (!seen.insert(shape.record).second) return;
    for (const FieldShape& f : shape.record->fields)
      find_doubles(f.kind->shape(), type_key(*shape.record) + "::" + f.name, shape.record->name + "::" + f.name, true,
                   seen, out);
    // A member holding a floating number that the form does not write is
    // judged by its type all the same: marked not written, or left out
    // while another member's mark meets the form's count.
    for (const size_t at : shape.record->floating_offsets) {
      const auto& fields = shape.record->fields;
      if (std::any_of(fields.begin(), fields.end(), [&](const FieldShape& f) { return f.offset == at; })) continue;
      const std::string key = type_key(*shape.record) + "::<not written, at byte " + std::to_string(at) + ">";
      out.doubles.emplace(key, key);
    }
    return;
  }
  for (const ValueShape* part : shape.parts) find_doubles(*part, where, was, member, seen, out);
}

Answered answered() {
  Answered out;
  std::set<const RecordShape*> seen;
  const auto registry = build_command_registry();
  for (std::string_view name : registry->registered_names()) {
    const std::optional<AnswerForm> form = registry->answer_form(name);
    if (form && form->kind == AnswerForm::Kind::shaped)
      find_doubles(*form->shape, "command " + std::string(name), "command " + std::string(name), false, seen, out);
  }
  test::add_program_routes_once();
  for (const shop_server::RouteEntry& e : shop_server::route_table())
    if (e.answer.kind == AnswerForm::Kind::shaped)
      find_doubles(*e.answer.shape, "route " + std::string(e.method) + " " + std::string(e.pattern),
                   "route " + std::string(e.method) + " " + std::string(e.pattern), false, seen, out);
  return out;
}

Found answered_doubles() { return answered().doubles; }

// The keys of a list's text: "<key>: <why>" a line, comments (#) and blank
// lines left out; a line without its why counts as a key of its own, which
// nothing matches.
std::vector<std::string> list_keys(const std::string& text) {
  std::vector<std::string> keys;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    const size_t colon = line.find(": ");
    keys.push_back(colon == std::string::npos ? line : line.substr(0, colon));
  }
  return keys;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a git command prints in the source tree; nothing when it fails.
std::optional<std::string> git(const std::string& args) {
  const std::string command = "git -C '" QS_SOURCE_DIR "' " + args + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  if (pclose(pipe.release()) != 0) return std::nullopt;
  return out;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A list's keys, its older lines (by form names) read as the types' keys
// of the doubles they name today: the list's change of keys gains nothing.
std::vector<std::string> as_type_keys(std::vector<std::string> keys, const Found& found) {
  std::map<std::string, std::vector<std::string>> by_form;
  for (const auto& [key, was] : found) by_form[was].push_back(key);
  for (std::string& k : keys) {
    const auto at = by_form.find(k);
    if (at != by_form.end() && at->second.size() == 1) k = at->second.front();
  }
  return keys;
}

// The keys of `now` that `before` lacks.
std::vector<std::string> gained(const std::string& before, const std::string& now, const Found& found) {
  const std::vector<std::string> old_keys = as_type_keys(list_keys(before), found);
  std::multiset<std::string> left(old_keys.begin(), old_keys.end());
  std::vector<std::string> out;
  for (const std::string& k : as_type_keys(list_keys(now), found)) {
    const auto at = left.find(k);
    if (at == left.end())
      out.push_back(k);
    else
      left.erase(at);
  }
  return out;
}

TEST(AnswerDoubles, EveryDoubleAnsweredStandsInTheList) {
  const Found found = answered_doubles();
  const std::vector<std::string> keys = list_keys(file_text(QS_SOURCE_DIR "/" + std::string(kListPath)));
  ASSERT_FALSE(keys.empty()) << kListPath;
  std::multiset<std::string> listed(keys.begin(), keys.end());
  for (const std::string& k : listed)
    EXPECT_EQ(listed.count(k), 1u) << kListPath << " holds " << k << " more than once";
  for (const auto& [f, was] : found)
    EXPECT_TRUE(listed.count(f)) << f << (was != f ? " (by its form's name " + was + ")" : "")
                                 << " answers a double: make it an Amount (a TypedAmount where it is a "
                                 << "number typed for the node), or say in " << kListPath << " why it stays one";
  for (const std::string& k : listed)
    EXPECT_TRUE(found.count(k)) << kListPath << " lists " << k << ", which answers no double now: delete its line";
}

// A record whose form's count is met by a lie: a written member marked not
// written, a double left unnamed.
struct PlantedLie {
  std::string name;
  int64_t qty = 0;
  double price_rvn = 0;
};
const RecordForm<PlantedLie>& record_form(Tag<PlantedLie>) {
  static const RecordForm<PlantedLie> form{
      "PlantedLie", {{"name", &PlantedLie::name}, {"qty", &PlantedLie::qty}}, not_written(&PlantedLie::qty)};
  return form;
}

TEST(AnswerDoubles, ADoubleItsFormDoesNotWriteIsFoundByItsType) {
  Answered out;
  std::set<const RecordShape*> seen;
  find_doubles(value_shape<PlantedLie>(), "command planted", "command planted", false, seen, out);
  ASSERT_EQ(out.doubles.size(), 1u);
  EXPECT_TRUE(out.doubles.begin()->first.ends_with("PlantedLie::<not written, at byte " +
                                                   std::to_string(offsetof(PlantedLie, price_rvn)) + ">"))
      << out.doubles.begin()->first;
}

TEST(AnswerDoubles, EveryJsonFloatLineNamesAJsonMember) {
  const std::set<std::string> members = answered().json_members;
  ASSERT_FALSE(members.empty()) << "no answer holds a Json member: the walk lost them";
  const std::vector<std::string> keys = list_keys(file_text(QS_SOURCE_DIR "/" + std::string(kJsonListPath)));
  std::multiset<std::string> listed(keys.begin(), keys.end());
  for (const std::string& k : listed) {
    EXPECT_EQ(listed.count(k), 1u) << kJsonListPath << " holds " << k << " more than once";
    EXPECT_TRUE(members.count(k)) << kJsonListPath << " lists " << k
                                  << ", which is no Json member of an answer: delete its line";
  }
}

// Each change of a list since this test holds it, and the list as it
// stands against the last commit, adds no line. Where the clone holds no
// history of it (no git, a shallow copy), there is nothing to compare.
void expect_only_shrinks(const char* list, const Found& found) {
  const std::optional<std::string> head = git(std::string("show HEAD:") + list);
  if (!head) return;
  for (const std::string& k : gained(*head, file_text(QS_SOURCE_DIR "/" + std::string(list)), found))
    ADD_FAILURE() << list << " gains " << k << " against the last commit";
  const std::optional<std::string> start = git(std::string("log --diff-filter=A --format=%H -- ") + kThisTest);
  const std::vector<std::string> starts = start ? words(*start) : std::vector<std::string>{};
  if (starts.empty()) return;
  const std::optional<std::string> commits =
      git("log --full-history --format='%H %P' " + starts.back() + "..HEAD -- " + list);
  ASSERT_TRUE(commits);
  std::istringstream lines(*commits);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> ids = words(line);
    if (ids.empty()) continue;
    const std::optional<std::string> now = git("show " + ids[0] + ":" + list);
    if (!now) continue;  // the commit removed it
    for (size_t p = 1; p < ids.size(); ++p) {
      const std::optional<std::string> before = git("show " + ids[p] + ":" + list);
      if (!before) continue;  // the commit made it
      for (const std::string& k : gained(*before, *now, found))
        ADD_FAILURE() << "commit " << ids[0] << " adds " << k << " to " << list;
    }
  }
}

TEST(AnswerDoubles, TheListOnlyShrinks) {
  if (!git(std::string("show HEAD:") + kListPath)) GTEST_SKIP() << "no history of " << kListPath << " in this clone";
  const Found found = answered_doubles();
  expect_only_shrinks(kListPath, found);
  expect_only_shrinks(kJsonListPath, {});
}

}  // namespace
}  // namespace qs::program
