#pragma once
// The record frame: typed records read from JSON text or from a held value.
//
// A record is a plain struct plus one form naming its keys in declaration
// order. The form is found through `record_form(qs::Tag<T>)` (declare it next
// to the struct, in the struct's namespace), so records nest and lists of
// records read without further code:
//
//   struct Perms { bool view = false; std::string money; uint64_t limit = 0; };
//   inline const qs::RecordForm<Perms>& record_form(qs::Tag<Perms>) {
//     static const qs::RecordForm<Perms> form{"Perms", {
//         {"view", &Perms::view},
//         {"money", &Perms::money, qs::defaulted("phone")},
//         {"limit", &Perms::limit, qs::defaulted}}};   // the struct's own value
//     return form;
//   }
//   qs::Result<Perms> a = qs::read_text<Perms>(file_bytes);      // text path
//   qs::Result<std::vector<Perms>> b = qs::read_value<std::vector<Perms>>(json);
//   qs::BodyRead<Perms> c = qs::read_body<Perms>(request_body);  // with path
//
// A form names every member of its struct, or lists it as not written:
// `qs::not_written(&T::cache, ...)` among the record options leaves those
// members out of both the reading and the writing (the struct's own value
// stays). A member added to the struct and to neither fails to compile
// (the count of the form's keys and listed members against the struct's
// own, boost::pfr::tuple_size_v), so a saved file cannot lose it unseen.
//
// Kinds follow the member types: std::string (text), bool, uint8_t..uint64_t
// (u8..u64; `qs::as_usize` names it usize), int8_t..int64_t, double (f64),
// qs::Amount (a JSON number in RVN, rounded half away from zero to whole
// satoshi; beyond the supply cap it fails), qs::TypedAmount (any number, as
// the node would read it; written back as it came),
// qs::Json (any value, null held), std::vector<X>, std::map<std::string, X>,
// std::pair<A, B> (a two-element array), other records, and std::optional<X>
// (absent when missing or null), std::variant<A, B, ...> (the first
// alternative that reads), qs::Members<X> (an object whose keys are data,
// kept in their order). Presence: a plain member is required, an optional
// one optional; `qs::defaulted` makes either take its default when missing
// (and lets a positional array end before it); `qs::omit_absent` leaves an
// absent optional out of the written form instead of writing null. Record
// options: `qs::refuse_unknown_keys`, and a whole default record (for
// records whose missing keys come from a default record rather than the
// struct's own member values).
//
// Every kind also has a written shape (`qs::value_shape<T>()`): what its
// written form looks like, so that a value claiming to be a T can be checked
// against it (`qs::shape_fault`).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include <boost/pfr/core.hpp>

#include "base/amounts.h"
#include "base/json.h"
#include "base/json_cursor.h"
#include "base/result.h"

namespace qs {

template <class T>
struct Tag {};

template <class T>
class RecordForm;

// ---------------------------------------------------------------- options

template <class V>
struct DefaultValue {
  V value;
};

// `defaulted` alone keeps the record's own default value for the key;
// `defaulted(v)` names the default.
struct Defaulted {
  template <class V>
  DefaultValue<std::decay_t<V>> operator()(V&& v) const {
    return {std::forward<V>(v)};
  }
};
inline constexpr Defaulted defaulted{};

// Another spelling accepted for a key.
struct Alias {
  std::string name;
};
inline Alias alias(std::string name) { return Alias{std::move(name)}; }

// An unsigned 64-bit key whose failure texts say "usize".
struct AsUsize {};
inline constexpr AsUsize as_usize{};

// The record fails on keys it does not declare.
struct RefuseUnknownKeys {};
inline constexpr RefuseUnknownKeys refuse_unknown_keys{};

// A body read from outside input: `mark` runs once a value opens as the
// record (an object or an array), so that its reader's reach mark
// (base/reader_reach.h) counts no value of another shape.
struct MarksReach {
  void (*mark)();
};
inline MarksReach marks_reach(void (*mark)()) { return MarksReach{mark}; }

// An optional member left out of the written form while it is absent.
struct OmitAbsent {};
inline constexpr OmitAbsent omit_absent{};

// Members of the struct that its form deliberately neither reads nor
// writes (a cache, a handle, a value the program fills after reading). A
// member so listed is left out even where the form names it as a key too,
// so listing a written member to meet the count changes what is written.
template <class T, class... M>
struct NotWritten {
  std::vector<size_t> offsets;  // of each listed member in T
};
template <class T, class... M>
NotWritten<T, M...> not_written(M T::*... members) {
  static_assert(std::is_default_constructible_v<T>, "records are default-constructible structs");
  const T probe{};
  const auto offset = [&](const auto member) {
    return static_cast<size_t>(reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe));
  };
  return {{offset(members)...}};
}

// An object whose keys are data, in the order they were first set (a
// std::map would sort them). Setting a key again keeps its place.
template <class X>
struct Members {
  using mapped_type = X;
  std::vector<std::pair<std::string, X>> items;

  void set(std::string key, X value) {
    for (auto& [k, v] : items)
      if (k == key) {
        v = std::move(value);
        return;
      }
    items.emplace_back(std::move(key), std::move(value));
  }
  // The names the readers share with std::map.
  void insert_or_assign(std::string key, X value) { set(std::move(key), std::move(value)); }
  void clear() { items.clear(); }
  auto begin() const { return items.begin(); }
  auto end() const { return items.end(); }
  const X* find(std::string_view key) const {
    for (const auto& [k, v] : items)
      if (k == key) return &v;
    return nullptr;
  }
  bool operator==(const Members&) const = default;
};

// ---------------------------------------------------------------- value-path helpers

// What a failure text says was found: "null", "boolean `true`",
// "integer `5`", "floating point `5.0`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(const Json& value);
// "invalid type: {found}, expected {expected}".
std::string invalid_type_text(const Json& value, std::string_view expected);

// Reading one held value by a kind's rules; false with the failure text in
// error. expected names the kind in failure texts ("u32", "usize", ...).
bool value_text(const Json& v, std::string& out, std::string& error);
bool value_bool(const Json& v, bool& out, std::string& error);
bool value_unsigned(const Json& v, uint64_t max, const char* expected, uint64_t& out, std::string& error);
bool value_signed(const Json& v, int64_t min, int64_t max, const char* expected, int64_t& out,
                  std::string& error);
bool value_f64(const Json& v, double& out, std::string& error);

// ---------------------------------------------------------------- shapes

struct RecordShape;

// What the written form of a kind looks like.
enum class ValueForm : uint8_t {
  null,      // nothing at all (an answer without a value)
  text,
  boolean,
  integer,   // signed or unsigned, written without a fraction
  number,    // a floating number, written with one
  any,       // qs::Json: any value
  optional,  // null or parts[0]
  list,      // an array of parts[0]
  object,    // an object whose keys are data, each value a parts[0]
  pair,      // a two-element array: parts[0], parts[1]
  record,    // the members of `record`, in its order
  one_of,    // any one of parts
};

struct ValueShape {
  ValueForm form = ValueForm::any;
  std::vector<const ValueShape*> parts;
  const RecordShape* record = nullptr;
};

template <class M>
const ValueShape& value_shape();

// How one member type is read; one instance per type.
struct ValueKind {
  bool (*from_text)(JsonCursor& cursor, void* dst);
  bool (*from_value)(const Json& value, void* dst, std::string& error);
  void (*make_absent)(void* dst);  // optional kinds only
  const ValueShape& (*shape)();
};

struct FieldShape {
  std::string name;
  std::vector<std::string> aliases;
  bool optional = false;
  bool defaulted = false;
  bool omit_absent = false;  // written only when present
  size_t offset = 0;
  const ValueKind* kind = nullptr;
};

struct RecordShape {
  std::string name;
  const std::type_info* type = nullptr;  // the struct the form is of
  std::vector<FieldShape> fields;
  // Where the struct's members that hold a floating number lie, written by
  // the form or not: what holds money to its type reads these, not only
  // the keys.
  std::vector<size_t> floating_offsets;
  bool refuse_unknown = false;
  void (*opened)() = nullptr;    // qs::marks_reach
  std::string expected;          // "struct Name"
  std::string length_expected;   // "struct Name with 3 elements"
  std::string unknown_expected;  // "`a` or `b`"

  void finish();  // fills the texts from name and fields
  int match(std::string_view key) const;
};

// The record itself must already hold its defaults.
bool read_record_text(const RecordShape& shape, JsonCursor& cursor, void* record);
bool read_record_value(const RecordShape& shape, const Json& value, void* record, std::string& error);

// Where `value` departs from `shape`: member names and their order, absent
// members, and each value's kind, down through lists and nested records.
// Empty when the value has the shape. Example: "`seen.free_gb`: expected a
// floating number, found integer `5`".
std::string shape_fault(const Json& value, const ValueShape& shape);

// A process-wide receiver of shape faults found where written values are
// checked against their declared shapes (the command registry's answers).
// Nothing is checked until one is set; the test programs set one.
using ShapeFaultSink = void (*)(std::string_view what, std::string_view fault);
void set_shape_fault_sink_for_tests(ShapeFaultSink sink);
ShapeFaultSink shape_fault_sink();

// Whether the Json member `member` ("Type::member", the record's C++ type
// without `qs::`) may hold a floating number. Once a rule is set, a
// floating number anywhere inside a Json member it refuses is a shape
// fault: a double put into a Json member by hand escapes the type, where
// money is an Amount. The test programs set one. Gives the rule before.
using JsonFloatRule = bool (*)(std::string_view member);
JsonFloatRule set_json_float_rule_for_tests(JsonFloatRule rule);

// ---------------------------------------------------------------- kinds

namespace record_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class X>
struct IsOptional<std::optional<X>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class X, class A>
struct IsVector<std::vector<X, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class X, class C, class A>
struct IsMap<std::map<std::string, X, C, A>> : std::true_type {};
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... A>
struct IsVariant<std::variant<A...>> : std::true_type {};
template <class T>
struct IsMembers : std::false_type {};
template <class X>
struct IsMembers<Members<X>> : std::true_type {};

template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                  !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                  !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;

template <class T>
concept HasForm = requires { record_form(Tag<T>{}); };

template <class T, bool Usize>
constexpr const char* integer_name() {
  if constexpr (Usize) return "usize";
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return "i8";
    if constexpr (sizeof(T) == 2) return "i16";
    if constexpr (sizeof(T) == 4) return "i32";
    return "i64";
  } else {
    if constexpr (sizeof(T) == 1) return "u8";
    if constexpr (sizeof(T) == 2) return "u16";
    if constexpr (sizeof(T) == 4) return "u32";
    return "u64";
  }
}

template <class T>
inline constexpr bool always_false = false;

// Whether a member's type holds a floating number, also inside an
// optional, a list, an object of data keys, a pair or a variant.
template <class M>
struct HoldsFloating : std::bool_constant<std::is_floating_point_v<M>> {};
template <class M>
struct HoldsFloating<std::optional<M>> : HoldsFloating<M> {};
template <class M, class A>
struct HoldsFloating<std::vector<M, A>> : HoldsFloating<M> {};
template <class M>
struct HoldsFloating<Members<M>> : HoldsFloating<M> {};
template <class A, class B>
struct HoldsFloating<std::pair<A, B>> : std::bool_constant<HoldsFloating<A>::value || HoldsFloating<B>::value> {};
template <class... V>
struct HoldsFloating<std::variant<V...>> : std::bool_constant<(HoldsFloating<V>::value || ...)> {};

// The offsets of T's members that hold a floating number.
template <class T, size_t... I>
std::vector<size_t> floating_offsets(std::index_sequence<I...>) {
  const T probe{};
  std::vector<size_t> out;
  const auto add = [&](const auto& member) {
    if constexpr (HoldsFloating<std::remove_cvref_t<decltype(member)>>::value)
      out.push_back(
          static_cast<size_t>(reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&probe)));
  };
  (add(boost::pfr::get<I>(probe)), ...);
  return out;
}

// How many members an option of a form lists as not written.
template <class O>
struct UnwrittenCount : std::integral_constant<size_t, 0> {};
template <class T, class... M>
struct UnwrittenCount<NotWritten<T, M...>> : std::integral_constant<size_t, sizeof...(M)> {};

inline constexpr const char* kTuple = "a tuple of size 2";
inline constexpr const char* kAmountExpected = "an RVN amount";

bool open_or_fail(JsonCursor& c, char bracket, std::string_view expected);
std::string fewer_elements(size_t length);
inline constexpr const char* kNoVariant = "data did not match any variant";

template <class M, bool Usize = false>
bool from_text(JsonCursor& c, M& dst);
template <class M, bool Usize = false>
bool from_value(const Json& v, M& dst, std::string& error);

// The first alternative that reads the value.
template <class M, bool Usize, size_t... I>
bool variant_from_value(const Json& v, M& dst, std::string& error, std::index_sequence<I...>) {
  const bool read = ([&] {
    std::variant_alternative_t<I, M> alt{};
    std::string ignored;
    if (!from_value<std::variant_alternative_t<I, M>, Usize>(v, alt, ignored)) return false;
    dst = std::move(alt);
    return true;
  }() || ...);
  if (!read) error = kNoVariant;
  return read;
}

template <class M, bool Usize>
bool from_text(JsonCursor& c, M& dst) {
  if constexpr (std::is_same_v<M, std::string>) {
    return c.read_text(dst);
  } else if constexpr (std::is_same_v<M, bool>) {
    return c.read_bool(dst);
  } else if constexpr (Integer<M>) {
    if constexpr (std::is_signed_v<M>) {
      int64_t v = 0;
      if (!c.read_signed(std::numeric_limits<M>::min(), std::numeric_limits<M>::max(), integer_name<M, Usize>(),
                         v))
        return false;
      dst = static_cast<M>(v);
    } else {
      uint64_t v = 0;
      if (!c.read_unsigned(std::numeric_limits<M>::max(), integer_name<M, Usize>(), v)) return false;
      dst = static_cast<M>(v);
    }
    return true;
  } else if constexpr (std::is_same_v<M, double>) {
    return c.read_f64(dst);
  } else if constexpr (std::is_same_v<M, TypedAmount>) {
    double number = 0;
    if (!c.read_f64(number)) return false;
    dst = typed_amount(number);
    return true;
  } else if constexpr (std::is_same_v<M, Amount>) {
    double rvn = 0;
    if (!c.read_f64(rvn, kAmountExpected)) return false;
    const std::optional<Amount> amount = amount_from_rvn(rvn);
    if (!amount) return c.fail_data("invalid value: " + describe_float(rvn) + ", expected " + kAmountExpected);
    dst = *amount;
    return true;
  } else if constexpr (std::is_same_v<M, Json>) {
    return c.parse_value(dst);
  } else if constexpr (IsOptional<M>::value) {
    if (c.take_null()) {
      dst.reset();
      return true;
    }
    if (c.failed()) return false;
    dst.emplace();
    return from_text<typename M::value_type, Usize>(c, *dst);
  } else if constexpr (IsVector<M>::value) {
    if (!open_or_fail(c, '[', "a sequence")) return false;
    dst.clear();
    bool first = true;
    for (size_t i = 0;; ++i) {
      c.push_index(i);
      const int r = c.next_element(first);
      if (r < 0) return false;
      if (r == 0) {
        c.pop();
        break;
      }
      typename M::value_type item{};
      if (!from_text<typename M::value_type, Usize>(c, item)) return false;
      dst.push_back(std::move(item));
      c.pop();
    }
    if (!c.end_array()) return false;
    c.close();
    return true;
  } else if constexpr (IsMap<M>::value || IsMembers<M>::value) {
    if (!open_or_fail(c, '{', "a map")) return false;
    dst.clear();
    bool first = true;
    std::string key;
    for (;;) {
      const int r = c.next_key(first, key);
      if (r < 0) return false;
      if (r == 0) break;
      c.push_key(key);
      if (!c.colon()) return false;
      typename M::mapped_type item{};
      if (!from_text<typename M::mapped_type, Usize>(c, item)) return false;
      dst.insert_or_assign(key, std::move(item));
      c.pop();
    }
    if (!c.end_object()) return false;
    c.close();
    return true;
  } else if constexpr (IsVariant<M>::value) {
    // Untagged: the whole value is read first, then each alternative tried.
    Json whole;
    if (!c.parse_value(whole)) return false;
    std::string error;
    if (!from_value<M, Usize>(whole, dst, error)) return c.fail_data(kNoVariant);
    return true;
  } else if constexpr (IsPair<M>::value) {
    if (!open_or_fail(c, '[', kTuple)) return false;
    bool first = true;
    c.push_index(0);
    int r = c.next_element(first);
    if (r < 0) return false;
    if (r == 0) {
      c.pop();
      return c.fail_at_close(std::string("invalid length 0, expected ") + kTuple);
    }
    if (!from_text<typename M::first_type>(c, dst.first)) return false;
    c.pop();
    c.push_index(1);
    r = c.next_element(first);
    if (r < 0) return false;
    if (r == 0) {
      c.pop();
      return c.fail_at_close(std::string("invalid length 1, expected ") + kTuple);
    }
    if (!from_text<typename M::second_type>(c, dst.second)) return false;
    c.pop();
    if (!c.end_array()) return false;
    c.close();
    return true;
  } else if constexpr (HasForm<M>) {
    const auto& form = record_form(Tag<M>{});
    dst = form.defaults();
    return read_record_text(form.shape(), c, &dst);
  } else {
    static_assert(always_false<M>, "no JSON reading rule for this member type");
  }
}

template <class M, bool Usize>
bool from_value(const Json& v, M& dst, std::string& error) {
  if constexpr (std::is_same_v<M, std::string>) {
    return value_text(v, dst, error);
  } else if constexpr (std::is_same_v<M, bool>) {
    return value_bool(v, dst, error);
  } else if constexpr (Integer<M>) {
    if constexpr (std::is_signed_v<M>) {
      int64_t x = 0;
      if (!value_signed(v, std::numeric_limits<M>::min(), std::numeric_limits<M>::max(), integer_name<M, Usize>(),
                        x, error))
        return false;
      dst = static_cast<M>(x);
    } else {
      uint64_t x = 0;
      if (!value_unsigned(v, std::numeric_limits<M>::max(), integer_name<M, Usize>(), x, error)) return false;
      dst = static_cast<M>(x);
    }
    return true;
  } else if constexpr (std::is_same_v<M, double>) {
    return value_f64(v, dst, error);
  } else if constexpr (std::is_same_v<M, TypedAmount>) {
    double number = 0;
    if (!value_f64(v, number, error)) return false;
    dst = typed_amount(number);
    return true;
  } else if constexpr (std::is_same_v<M, Amount>) {
    if (!v.is_number()) return error = invalid_type_text(v, kAmountExpected), false;
    const std::optional<Amount> amount = amount_from_rvn(v.get<double>());
    if (!amount) return error = "invalid value: " + describe_unexpected(v) + ", expected " + kAmountExpected, false;
    dst = *amount;
    return true;
  } else if constexpr (std::is_same_v<M, Json>) {
    dst = v;
    return true;
  } else if constexpr (IsOptional<M>::value) {
    if (v.is_null()) {
      dst.reset();
      return true;
    }
    dst.emplace();
    return from_value<typename M::value_type, Usize>(v, *dst, error);
  } else if constexpr (IsVector<M>::value) {
    if (!v.is_array()) return error = invalid_type_text(v, "a sequence"), false;
    dst.clear();
    dst.reserve(v.size());
    for (const auto& e : v) {
      typename M::value_type item{};
      if (!from_value<typename M::value_type, Usize>(e, item, error)) return false;
      dst.push_back(std::move(item));
    }
    return true;
  } else if constexpr (IsMap<M>::value || IsMembers<M>::value) {
    if (!v.is_object()) return error = invalid_type_text(v, "a map"), false;
    dst.clear();
    for (auto it = v.begin(); it != v.end(); ++it) {
      typename M::mapped_type item{};
      if (!from_value<typename M::mapped_type, Usize>(it.value(), item, error)) return false;
      dst.insert_or_assign(it.key(), std::move(item));
    }
    return true;
  } else if constexpr (IsVariant<M>::value) {
    return variant_from_value<M, Usize>(v, dst, error, std::make_index_sequence<std::variant_size_v<M>>{});
  } else if constexpr (IsPair<M>::value) {
    if (!v.is_array()) return error = invalid_type_text(v, kTuple), false;
    if (v.size() < 2) return error = "invalid length " + std::to_string(v.size()) + ", expected " + kTuple, false;
    if (!from_value<typename M::first_type>(v[0], dst.first, error)) return false;
    if (!from_value<typename M::second_type>(v[1], dst.second, error)) return false;
    if (v.size() > 2) return error = fewer_elements(v.size()), false;
    return true;
  } else if constexpr (HasForm<M>) {
    const auto& form = record_form(Tag<M>{});
    dst = form.defaults();
    return read_record_value(form.shape(), v, &dst, error);
  } else {
    static_assert(always_false<M>, "no JSON reading rule for this member type");
  }
}

template <class M, bool Usize>
bool text_thunk(JsonCursor& c, void* dst) {
  return from_text<M, Usize>(c, *static_cast<M*>(dst));
}
template <class M, bool Usize>
bool value_thunk(const Json& v, void* dst, std::string& error) {
  return from_value<M, Usize>(v, *static_cast<M*>(dst), error);
}
template <class M>
void absent_thunk(void* dst) {
  static_cast<M*>(dst)->reset();
}

template <class M, bool Usize>
const ValueKind* value_kind() {
  if constexpr (IsOptional<M>::value) {
    static const ValueKind kind{&text_thunk<M, Usize>, &value_thunk<M, Usize>, &absent_thunk<M>, &value_shape<M>};
    return &kind;
  } else {
    static const ValueKind kind{&text_thunk<M, Usize>, &value_thunk<M, Usize>, nullptr, &value_shape<M>};
    return &kind;
  }
}

template <class... A>
ValueShape one_of_shape(Tag<std::variant<A...>>) {
  return ValueShape{ValueForm::one_of, {&value_shape<A>()...}, nullptr};
}

template <class M>
ValueShape make_value_shape() {
  if constexpr (std::is_same_v<M, std::string>) {
    return {ValueForm::text, {}, nullptr};
  } else if constexpr (std::is_same_v<M, bool>) {
    return {ValueForm::boolean, {}, nullptr};
  } else if constexpr (Integer<M>) {
    return {ValueForm::integer, {}, nullptr};
  } else if constexpr (std::is_same_v<M, double> || std::is_same_v<M, Amount> || std::is_same_v<M, TypedAmount>) {
    return {ValueForm::number, {}, nullptr};
  } else if constexpr (std::is_same_v<M, Json>) {
    return {ValueForm::any, {}, nullptr};
  } else if constexpr (IsOptional<M>::value) {
    return {ValueForm::optional, {&value_shape<typename M::value_type>()}, nullptr};
  } else if constexpr (IsVector<M>::value) {
    return {ValueForm::list, {&value_shape<typename M::value_type>()}, nullptr};
  } else if constexpr (IsMap<M>::value || IsMembers<M>::value) {
    return {ValueForm::object, {&value_shape<typename M::mapped_type>()}, nullptr};
  } else if constexpr (IsPair<M>::value) {
    return {ValueForm::pair, {&value_shape<typename M::first_type>(), &value_shape<typename M::second_type>()},
            nullptr};
  } else if constexpr (IsVariant<M>::value) {
    return one_of_shape(Tag<M>{});
  } else if constexpr (HasForm<M>) {
    return {ValueForm::record, {}, &record_form(Tag<M>{}).shape()};
  } else {
    static_assert(always_false<M>, "no written shape for this member type");
  }
}

}  // namespace record_detail

// The written shape of T, made once.
template <class M>
const ValueShape& value_shape() {
  static const ValueShape shape = record_detail::make_value_shape<M>();
  return shape;
}

// ---------------------------------------------------------------- declaring

// One key of a record: {"name", &T::member, options...}.
template <class T>
struct Field {
  FieldShape shape;
  std::function<void(T&)> set_default;

  template <class M, class... Options>
  Field(const char* name, M T::*member, Options&&... options) {
    static_assert(std::is_default_constructible_v<T>, "records are default-constructible structs");
    shape.name = name;
    shape.optional = record_detail::IsOptional<M>::value;
    const T probe{};
    shape.offset = static_cast<size_t>(reinterpret_cast<const char*>(&(probe.*member)) -
                                       reinterpret_cast<const char*>(&probe));
    shape.kind = record_detail::value_kind<M, false>();
    (apply(member, std::forward<Options>(options)), ...);
  }

 private:
  template <class M, class O>
  void apply(M T::*member, O&& option) {
    using Opt = std::decay_t<O>;
    if constexpr (std::is_same_v<Opt, Defaulted>) {
      shape.defaulted = true;
    } else if constexpr (std::is_same_v<Opt, Alias>) {
      shape.aliases.push_back(option.name);
    } else if constexpr (std::is_same_v<Opt, AsUsize>) {
      shape.kind = record_detail::value_kind<M, true>();
    } else if constexpr (std::is_same_v<Opt, OmitAbsent>) {
      static_assert(record_detail::IsOptional<M>::value, "only an optional member can be left out");
      shape.omit_absent = true;
    } else if constexpr (requires { option.value; }) {
      shape.defaulted = true;
      set_default = [member, value = M(option.value)](T& record) { record.*member = value; };
    } else {
      static_assert(record_detail::always_false<Opt>, "unknown field option");
    }
  }
};

// A record without members is declared `{"Name", {}}`.
struct NoFields {};

// A record type's form: its name in failure texts, its keys in declaration
// order, and its defaults. Options after the keys: qs::refuse_unknown_keys,
// qs::marks_reach(...), qs::not_written(...), or a whole T holding the defaults. Every member of
// T is one of the keys or listed as not written.

template <class T>
class RecordForm {
 public:
  template <size_t N, class... Options>
  RecordForm(std::string name, const Field<T> (&fields)[N], Options&&... options) {
    check_members<N, Options...>();
    shape_.name = std::move(name);
    shape_.type = &typeid(T);
    shape_.floating_offsets = floating_members();
    (apply(std::forward<Options>(options)), ...);
    for (const auto& f : fields) {
      if (std::find(unwritten_.begin(), unwritten_.end(), f.shape.offset) != unwritten_.end()) continue;
      shape_.fields.push_back(f.shape);
      if (f.set_default) f.set_default(defaults_);
    }
    shape_.finish();
  }
  template <class... Options>
  RecordForm(std::string name, NoFields, Options&&... options) {
    check_members<0, Options...>();
    shape_.name = std::move(name);
    shape_.type = &typeid(T);
    shape_.floating_offsets = floating_members();
    (apply(std::forward<Options>(options)), ...);
    shape_.finish();
  }

  const RecordShape& shape() const { return shape_; }
  const T& defaults() const { return defaults_; }

 private:
  template <class O>
  void apply(O&& option) {
    using Opt = std::decay_t<O>;
    if constexpr (std::is_same_v<Opt, RefuseUnknownKeys>) {
      shape_.refuse_unknown = true;
    } else if constexpr (std::is_same_v<Opt, MarksReach>) {
      shape_.opened = option.mark;
    } else if constexpr (std::is_same_v<Opt, T>) {
      defaults_ = std::forward<O>(option);
    } else if constexpr (record_detail::UnwrittenCount<Opt>::value > 0) {
      unwritten_.insert(unwritten_.end(), option.offsets.begin(), option.offsets.end());
    } else {
      static_assert(record_detail::always_false<Opt>, "unknown record option");
    }
  }

  template <size_t N, class... Options>
  static constexpr void check_members() {
    static_assert(
        N + (record_detail::UnwrittenCount<std::decay_t<Options>>::value + ... + 0) == boost::pfr::tuple_size_v<T>,
        "a record's form names each of its members, or lists it in qs::not_written(&T::member, ...)");
  }

  static std::vector<size_t> floating_members() {
    return record_detail::floating_offsets<T>(std::make_index_sequence<boost::pfr::tuple_size_v<T>>{});
  }

  RecordShape shape_;
  T defaults_{};
  std::vector<size_t> unwritten_;  // offsets of the members listed as not written
};

// ---------------------------------------------------------------- reading

// The text path: the whole text holds exactly one value of type T (a record,
// a list of records, any other kind above). Failures end with the position.
template <class T>
Result<T> read_text(std::string_view text) {
  JsonCursor cursor(text);
  T out{};
  if (!record_detail::from_text<T>(cursor, out) || !cursor.finish()) return fail(cursor.take_fault().message);
  return out;
}

// The value path: a value the program already holds. No positions.
template <class T>
Result<T> read_value(const Json& value) {
  T out{};
  std::string error;
  if (!record_detail::from_value<T>(value, out, error)) return fail(std::move(error));
  return out;
}

// The same with a form other than the type's own.
template <class T>
Result<T> read_record_text(const RecordForm<T>& form, std::string_view text) {
  JsonCursor cursor(text);
  T out = form.defaults();
  if (!read_record_text(form.shape(), cursor, &out) || !cursor.finish())
    return fail(cursor.take_fault().message);
  return out;
}

template <class T>
Result<T> read_record_value(const RecordForm<T>& form, const Json& value) {
  T out = form.defaults();
  std::string error;
  if (!read_record_value(form.shape(), value, &out, error)) return fail(std::move(error));
  return out;
}

// A request body's failure: the reader's text (with its position), whether
// the text itself is malformed (syntax) or does not fit the record (data),
// and the member keys and array positions leading to the failing value.
struct BodyFault {
  FaultKind kind = FaultKind::syntax;
  std::vector<PathStep> path;
  std::string message;

  // "wait", "filter.authors[2]", "history[2]"; empty at the top.
  std::string path_text() const;
  // "{path}: {message}", or the message alone at the top.
  std::string text() const;
};

template <class T>
struct BodyRead {
  std::optional<T> value;
  BodyFault fault;
  bool ok() const { return value.has_value(); }
};

// The text path with path keeping, for request bodies.
template <class T>
BodyRead<T> read_body(std::string_view text) {
  std::vector<PathStep> path;
  JsonCursor cursor(text, &path);
  BodyRead<T> result;
  T out{};
  if (!record_detail::from_text<T>(cursor, out) || !cursor.finish()) {
    ReadFault f = cursor.take_fault();
    result.fault = BodyFault{f.kind, std::move(f.path), std::move(f.message)};
    return result;
  }
  result.value = std::move(out);
  return result;
}

}  // namespace qs
