// The record frame's untyped core: key matching, presence rules, the object
// and positional forms, and the value-path kind checks.
#include "base/record.h"

#include <atomic>
#include <boost/core/demangle.hpp>
#include <cstdlib>
#include <cstring>

namespace qs {
namespace {

// The offset counts bytes from the start of the record, and the type is erased here: nothing
// checks that record points at the struct the shape describes, so the caller must pair the two
// correctly.
inline void* member_at(void* record, const FieldShape& f) { return static_cast<char*>(record) + f.offset; }

std::string missing_field(const FieldShape& f) { return "missing field `" + f.name + "`"; }
std::string duplicate_field(const FieldShape& f) { return "duplicate field `" + f.name + "`"; }

// The number is the index of the first field that could not be filled, which can exceed the count
// of elements present. With fields a, b (defaulted) and c, the array [1] fails at c and reports
// length 2.
std::string short_array(const RecordShape& shape, size_t position) {
  return "invalid length " + std::to_string(position) + ", expected " + shape.length_expected;
}

std::string unknown_field(const RecordShape& shape, std::string_view key) {
  std::string text = "unknown field `";
  text += key;
  text += "`, ";
  text += shape.unknown_expected;
  return text;
}

// After a whole object was read: missing keys take their defaults, become
// absent, or fail, in declaration order.
template <class Fail>
bool settle_missing(const RecordShape& shape, uint64_t seen, void* record, Fail&& fail_with) {
  for (size_t i = 0; i < shape.fields.size(); ++i) {
    // Bit i of seen stands for fields[i]. With three fields and seen = 0b101, only the field at
    // index 1 is settled here.
    if (seen & (uint64_t{1} << i)) continue;
    const FieldShape& f = shape.fields[i];
    // Tested before optional, so a field that is both keeps what the record already holds instead
    // of being made absent.
    if (f.defaulted) continue;
    if (f.optional) {
      f.kind->make_absent(member_at(record, f));
      continue;
    }
    // The first missing field in declaration order ends the walk, so later optional fields may not
    // have been made absent when this returns false.
    return fail_with(missing_field(f));
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- shapes

void RecordShape::finish() {
  if (fields.size() > 64) std::abort();  // the presence marks are one 64-bit word
  // These texts are built from name and fields as they stand now, so both must be complete before
  // this runs; a field added later would be missing from the messages.
  expected = "struct " + name;
  length_expected = expected + " with " + std::to_string(fields.size()) +
                    (fields.size() == 1 ? " element" : " elements");
  if (fields.empty()) {
    unknown_expected = "there are no fields";
  } else if (fields.size() == 1) {
    unknown_expected = "expected `" + fields[0].name + "`";
  } else if (fields.size() == 2) {
    unknown_expected = "expected `" + fields[0].name + "` or `" + fields[1].name + "`";
  } else {
    unknown_expected = "expected one of ";
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) unknown_expected += ", ";
      unknown_expected += "`" + fields[i].name + "`";
    }
  }
}

int RecordShape::match(std::string_view key) const {
  // A name and its aliases give the same index, so an object holding both a field's name and its
  // alias counts as a duplicate. Where two fields claim one key, the earlier declared field wins.
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldShape& f = fields[i];
    if (f.name == key) return static_cast<int>(i);
    for (const auto& a : f.aliases)
      if (a == key) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------- text path

bool read_record_text(const RecordShape& shape, JsonCursor& c, void* record) {
  // Only the next character after blanks decides the form: '{' is read by key, '[' by position,
  // and anything else is a type error naming the struct.
  const int ch = c.peek_ws();
  if (ch < 0) return c.fail_eof_value();
  // Called before the content is read, so it also runs for a record that fails later, but not for
  // a scalar or for input that has ended.
  if (shape.opened && (ch == '{' || ch == '[')) shape.opened();
  if (ch == '{') {
    if (!c.open()) return false;
    uint64_t seen = 0;
    bool first = true;
    std::string key;
    for (;;) {
      const int r = c.next_key(first, key);
      if (r < 0) return false;
      if (r == 0) break;
      const int i = shape.match(key);
      if (i < 0) {
        // A refused key fails before its value is looked at. Otherwise the value must still be
        // skipped below, as the cursor has to stand after it before the next key can be read.
        if (shape.refuse_unknown) return c.fail_after_key(unknown_field(shape, key));
        c.push_key(key);
        if (!c.colon() || !c.skip_value()) return false;
        c.pop();
        continue;
      }
      const FieldShape& f = shape.fields[static_cast<size_t>(i)];
      const uint64_t bit = uint64_t{1} << i;
      // The check comes before the value is read, so a repeated key cannot overwrite the member
      // the first one filled. The message gives the field's declared name even when an alias was
      // used.
      if (seen & bit) return c.fail_after_key(duplicate_field(f));
      seen |= bit;
      c.push_key(key);
      // A failure returns with the key still pushed; the pop belongs to the successful path alone.
      if (!c.colon() || !f.kind->from_text(c, member_at(record, f))) return false;
      c.pop();
    }
    if (!c.end_object()) return false;
    c.close();
    // Missing fields are judged only once the object has ended and been closed, so a syntax error
    // or a bad member anywhere in it is reported first.
    return settle_missing(shape, seen, record, [&](std::string m) { return c.fail_data(std::move(m)); });
  }
  if (ch == '[') {
    if (!c.open()) return false;
    bool first = true;
    bool ended = false;
    for (size_t i = 0; i < shape.fields.size(); ++i) {
      const FieldShape& f = shape.fields[i];
      // Once the array has ended, the cursor is not asked for elements again; the remaining turns
      // of the loop only check that each leftover field has a default.
      if (!ended) {
        c.push_index(i);
        const int r = c.next_element(first);
        if (r < 0) return false;
        if (r > 0) {
          if (!f.kind->from_text(c, member_at(record, f))) return false;
          c.pop();
          continue;
        }
        // The index was pushed before it was known whether an element follows, so it is taken back
        // when none does.
        c.pop();
        ended = true;
      }
      // An optional field without a default fails here, unlike in the object form, where a missing
      // optional becomes absent.
      if (!f.defaulted) return c.fail_at_close(short_array(shape, i));
    }
    // A further element fails here as trailing characters.
    if (!c.end_array()) return false;
    c.close();
    return true;
  }
  return c.invalid_type_here(shape.expected);
}

// ---------------------------------------------------------------- value path

bool read_record_value(const RecordShape& shape, const Json& value, void* record, std::string& error) {
  // Mirrors the text path: the hook runs for both accepted forms, before any member is read.
  if (shape.opened && (value.is_object() || value.is_array())) shape.opened();
  if (value.is_object()) {
    uint64_t seen = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
      const int i = shape.match(it.key());
      if (i < 0) {
        // The comma operator sets the error text and then yields false, which is what the function
        // returns; the same idiom is used throughout the value readers.
        if (shape.refuse_unknown) return error = unknown_field(shape, it.key()), false;
        continue;
      }
      const FieldShape& f = shape.fields[static_cast<size_t>(i)];
      const uint64_t bit = uint64_t{1} << i;
      if (seen & bit) return error = duplicate_field(f), false;
      seen |= bit;
      if (!f.kind->from_value(it.value(), member_at(record, f), error)) return false;
    }
    return settle_missing(shape, seen, record, [&](std::string m) { return error = std::move(m), false; });
  }
  if (value.is_array()) {
    // Elements are read before the length is judged, so a bad element is reported ahead of a
    // surplus one. Three elements for two fields gives "invalid length 3, expected fewer elements
    // in array".
    const size_t length = value.size();
    for (size_t i = 0; i < shape.fields.size(); ++i) {
      const FieldShape& f = shape.fields[i];
      if (i < length) {
        if (!f.kind->from_value(value[i], member_at(record, f), error)) return false;
      } else if (!f.defaulted) {
        return error = short_array(shape, i), false;
      }
    }
    if (length > shape.fields.size()) return error = record_detail::fewer_elements(length), false;
    return true;
  }
  error = invalid_type_text(value, shape.expected);
  return false;
}

// ---------------------------------------------------------------- kinds

namespace record_detail {

// Tells three cases apart: input that ended, a value of another kind, and the wanted bracket,
// which alone is consumed through open().
bool open_or_fail(JsonCursor& c, char bracket, std::string_view expected) {
  const int ch = c.peek_ws();
  if (ch < 0) return c.fail_eof_value();
  if (ch != bracket) return c.invalid_type_here(expected);
  return c.open();
}

std::string fewer_elements(size_t length) {
  return "invalid length " + std::to_string(length) + ", expected fewer elements in array";
}

}  // namespace record_detail

std::string describe_unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_float:
      return describe_float(v.get<double>());
    case Json::value_t::string:
      return describe_string(v.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    // A discarded value holds nothing to describe and falls through to the final "null".
    case Json::value_t::discarded:
      break;
  }
  return "null";
}

// For the number 5 where text is wanted: "invalid type: integer `5`, expected a string".
std::string invalid_type_text(const Json& value, std::string_view expected) {
  std::string text = "invalid type: ";
  text += describe_unexpected(value);
  text += ", expected ";
  text += expected;
  return text;
}

bool value_text(const Json& v, std::string& out, std::string& error) {
  if (!v.is_string()) return error = invalid_type_text(v, "a string"), false;
  out = v.get_ref<const std::string&>();
  return true;
}

bool value_bool(const Json& v, bool& out, std::string& error) {
  if (!v.is_boolean()) return error = invalid_type_text(v, "a boolean"), false;
  out = v.get<bool>();
  return true;
}

namespace {
std::string invalid_value(const Json& v, const char* expected) {
  return "invalid value: " + describe_unexpected(v) + ", expected " + expected;
}
}  // namespace

// A number of the wrong size is an "invalid value", anything not an integer an "invalid type", so
// 3.0 is refused as a type even though it is whole. With max 255, 255 passes and 256 fails. On
// failure out is left untouched.
bool value_unsigned(const Json& v, uint64_t max, const char* expected, uint64_t& out, std::string& error) {
  if (v.is_number_unsigned()) {
    const uint64_t x = v.get<uint64_t>();
    if (x > max) return error = invalid_value(v, expected), false;
    out = x;
    return true;
  }
  if (v.is_number_integer()) {  // a signed value built in memory may be non-negative
    const int64_t x = v.get<int64_t>();
    // The sign is tested before the cast: -1 cast to uint64_t would be 18446744073709551615.
    if (x < 0 || static_cast<uint64_t>(x) > max) return error = invalid_value(v, expected), false;
    out = static_cast<uint64_t>(x);
    return true;
  }
  error = invalid_type_text(v, expected);
  return false;
}

bool value_signed(const Json& v, int64_t min, int64_t max, const char* expected, int64_t& out,
                  std::string& error) {
  if (v.is_number_unsigned()) {
    const uint64_t x = v.get<uint64_t>();
    // Compared as unsigned, because a value above the int64_t maximum would change its meaning if
    // it were cast first. This needs max to be non-negative.
    if (x > static_cast<uint64_t>(max)) return error = invalid_value(v, expected), false;
    out = static_cast<int64_t>(x);
    return true;
  }
  if (v.is_number_integer()) {
    const int64_t x = v.get<int64_t>();
    if (x < min || x > max) return error = invalid_value(v, expected), false;
    out = x;
    return true;
  }
  error = invalid_type_text(v, expected);
  return false;
}

bool value_f64(const Json& v, double& out, std::string& error) {
  if (v.is_number_float()) {
    out = v.get<double>();
  } else if (v.is_number_unsigned()) {
    // Integers are accepted for a double; beyond 2^53 the conversion may round, and no error is
    // raised for it.
    out = static_cast<double>(v.get<uint64_t>());
  } else if (v.is_number_integer()) {
    out = static_cast<double>(v.get<int64_t>());
  } else {
    error = invalid_type_text(v, "f64");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- written shapes

namespace {

const char* form_text(ValueForm form) {
  switch (form) {
    case ValueForm::null:
      return "null";
    case ValueForm::text:
      return "a string";
    case ValueForm::boolean:
      return "a boolean";
    case ValueForm::integer:
      return "an integer";
    case ValueForm::number:
      return "a floating number";
    case ValueForm::any:
      return "any value";
    case ValueForm::optional:
      return "null or a value";
    case ValueForm::list:
      return "a sequence";
    case ValueForm::object:
    case ValueForm::record:
      return "a map";
    case ValueForm::pair:
      return "a tuple of size 2";
    case ValueForm::one_of:
      return "one of several forms";
  }
  return "a value";
}

// Extends a path by one step: "items" with index 0 gives "items[0]", "items[0]" with key "id"
// gives "items[0].id". At the top a key stands without a leading dot, while an index keeps its
// brackets.
std::string at(const std::string& path, std::string_view step, bool index) {
  if (index) return path + "[" + std::string(step) + "]";
  return path.empty() ? std::string(step) : path + "." + std::string(step);
}

std::string placed(const std::string& path, std::string text) {
  return path.empty() ? text : "`" + path + "`: " + text;
}

// Looks at the outer kind alone; fault_at descends into the parts. The forms left to the default
// (any, optional, one_of) pass here because fault_at decides them itself.
bool kind_fits(const Json& v, ValueForm form) {
  switch (form) {
    case ValueForm::null:
      return v.is_null();
    case ValueForm::text:
      return v.is_string();
    case ValueForm::boolean:
      return v.is_boolean();
    case ValueForm::integer:
      // True for signed and unsigned integers alike, whereas the number form below takes floating
      // values only: 3 does not fit it, 3.0 does.
      return v.is_number_integer();
    case ValueForm::number:
      return v.is_number_float();
    case ValueForm::list:
    case ValueForm::pair:
      return v.is_array();
    case ValueForm::object:
    case ValueForm::record:
      return v.is_object();
    default:
      return true;
  }
}

// The record member a value stands in, for the float rule: none at the top.
struct Member {
  // Both pointers refer into the shape being walked and own nothing, so the shape must outlive the
  // check.
  const RecordShape* record = nullptr;
  const FieldShape* field = nullptr;
};

// Declared ahead because record_fault and fault_at call each other for nested records.
std::string fault_at(const Json& v, const ValueShape& shape, const std::string& path, Member member);

std::atomic<JsonFloatRule> g_float_rule{nullptr};

// "Type::member" as the answers' list of doubles names it.
std::string member_key(const Member& m) {
  // Uses the demangled C++ type when the shape carries one and the shape's name otherwise. Only a
  // leading "qs::" is dropped, so a member total of qs::Order becomes "Order::total".
  std::string name = m.record->type ? boost::core::demangle(m.record->type->name()) : m.record->name;
  if (name.starts_with("qs::")) name.erase(0, 4);
  return name + "::" + m.field->name;
}

// The path of the first floating number in v, v's own included.
std::optional<std::string> float_inside(const Json& v, const std::string& path) {
  // An empty path is a real answer, meaning v itself is the float at the top; nullopt alone means
  // that none was found.
  if (v.is_number_float()) return path;
  if (v.is_array()) {
    size_t i = 0;
    for (const auto& e : v)
      if (auto found = float_inside(e, at(path, std::to_string(i++), true))) return found;
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it)
      if (auto found = float_inside(it.value(), at(path, it.key(), false))) return found;
  }
  return std::nullopt;
}

std::string json_member_fault(const Json& v, const std::string& path, const Member& member) {
  // Loaded once, so the pointer tested for null is the one called below even if another thread
  // swaps the rule meanwhile. Without a rule, or outside a record, the check passes.
  const JsonFloatRule rule = g_float_rule.load();
  if (!rule || !member.record) return {};
  const std::optional<std::string> found = float_inside(v, path);
  if (!found) return {};
  const std::string key = member_key(member);
  // The rule returning true means that this member may carry floating numbers.
  if (rule(key)) return {};
  return placed(*found, "a floating number inside the Json member " + key +
                            ", which no list of Json members that carry one names: money is an Amount");
}

std::string record_fault(const Json& v, const RecordShape& record, const std::string& path) {
  const auto& fields = record.fields;
  // Matches declared names only, not aliases: an alias is accepted when reading but is a fault in
  // a written record.
  auto index_of = [&](const std::string& key) {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == key) return static_cast<long>(i);
    return -1L;
  };
  // Advances past each accepted member. With fields a, b, c and input {a, c}, c has index 2 while
  // next is 1, so the input fits only if b may be left out.
  size_t next = 0;  // the first member not yet seen
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    const long found = index_of(key);
    if (found < 0) return placed(path, "member `" + key + "` is not in " + record.expected);
    const auto i = static_cast<size_t>(found);
    // Since next lies one past the last accepted field, this also catches a member that appears a
    // second time.
    if (i < next) return placed(path, "member `" + key + "` out of order");
    // Only members left out while absent may be skipped on the way.
    for (size_t k = next; k < i; ++k)
      if (!fields[k].omit_absent)
        return placed(path, "member `" + key + "` where `" + fields[k].name + "` belongs");
    // A member left out when absent is null only when its value itself may
    // be none (an optional of an optional).
    if (fields[i].omit_absent && it.value().is_null()) {
      const ValueShape& shape = fields[i].kind->shape();
      const bool inner_none = shape.form == ValueForm::optional && !shape.parts.empty() &&
                              shape.parts[0]->form == ValueForm::optional;
      if (!inner_none) return placed(path, "member `" + key + "` is null where it is left out when absent");
    }
    // The nested value gets this field as its member, so a float found deeper is charged to the
    // innermost enclosing record member.
    if (auto f = fault_at(it.value(), fields[i].kind->shape(), at(path, key, false), {&record, &fields[i]}); !f.empty())
      return f;
    next = i + 1;
  }
  // Fields after the last one present are checked here, which also covers an empty object.
  for (; next < fields.size(); ++next)
    if (!fields[next].omit_absent) return placed(path, "missing member `" + fields[next].name + "`");
  return {};
}

std::string fault_at(const Json& v, const ValueShape& shape, const std::string& path, Member member) {
  // The kind is settled first, so the cases below can iterate and index v without testing its type
  // again.
  if (!kind_fits(v, shape.form))
    return placed(path, "expected " + std::string(form_text(shape.form)) + ", found " + describe_unexpected(v));
  switch (shape.form) {
    // Null satisfies any optional; another value must fit the inner shape, at the same path and
    // for the same member.
    case ValueForm::optional: return v.is_null() ? std::string() : fault_at(v, *shape.parts[0], path, member);
    case ValueForm::list: {
      size_t i = 0;
      for (const auto& e : v) {
        // The member is passed on unchanged: a list element belongs to the record field that holds
        // the list.
        if (auto f = fault_at(e, *shape.parts[0], at(path, std::to_string(i), true), member); !f.empty()) return f;
        ++i;
      }
      return {};
    }
    case ValueForm::object:
      for (auto it = v.begin(); it != v.end(); ++it)
        if (auto f = fault_at(it.value(), *shape.parts[0], at(path, it.key(), false), member); !f.empty()) return f;
      return {};
    case ValueForm::pair:
      if (v.size() != 2) return placed(path, "expected a tuple of size 2, found " + std::to_string(v.size()) + " elements");
      if (auto f = fault_at(v[0], *shape.parts[0], at(path, "0", true), member); !f.empty()) return f;
      return fault_at(v[1], *shape.parts[1], at(path, "1", true), member);
    case ValueForm::record:
      return record_fault(v, *shape.record, path);
    case ValueForm::one_of: {
      // The first form that fits ends the search and discards the faults collected so far. If none
      // fits, they are joined with "; " so the reader sees why each form was refused.
      std::string all;
      for (const ValueShape* part : shape.parts) {
        auto f = fault_at(v, *part, path, member);
        if (f.empty()) return {};
        all += all.empty() ? "fits none of its forms: " : "; ";
        all += f;
      }
      return all.empty() ? placed(path, "fits none of its forms") : all;
    }
    case ValueForm::any: return json_member_fault(v, path, member);
    default:
      return {};
  }
}

std::atomic<ShapeFaultSink> g_shape_sink{nullptr};

}  // namespace

// An empty string means the value fits; otherwise the text describes the first fault met. The walk
// starts with an empty path and no enclosing member.
std::string shape_fault(const Json& value, const ValueShape& shape) { return fault_at(value, shape, {}, {}); }

void set_shape_fault_sink_for_tests(ShapeFaultSink sink) { g_shape_sink.store(sink); }
ShapeFaultSink shape_fault_sink() { return g_shape_sink.load(); }

// Returns the rule that was in force, so a caller can put it back afterwards.
JsonFloatRule set_json_float_rule_for_tests(JsonFloatRule rule) { return g_float_rule.exchange(rule); }

// ---------------------------------------------------------------- bodies

std::string BodyFault::path_text() const {
  // Steps key "items", index 2, key "name" give "items[2].name". The dot is written only between a
  // key and text before it, so a leading index gives "[2].name".
  std::string text;
  for (const auto& step : path) {
    if (step.is_index) {
      text += '[';
      text += std::to_string(step.index);
      text += ']';
    } else {
      if (!text.empty()) text += '.';
      text += step.key;
    }
  }
  return text;
}

std::string BodyFault::text() const {
  // A fault at the top has no place to name, so the message stands without a colon in front.
  if (path.empty()) return message;
  return path_text() + ": " + message;
}

}  // namespace qs
