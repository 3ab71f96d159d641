#pragma once
// Written forms of records declared with the record frame (base/record.h).
//
// The same form that reads a record writes it: every key of the form, in
// the form's order, an absent optional value as null, nested records,
// lists, maps and pairs by the same rules. Records are plain aggregates;
// their members are walked with Boost.PFR and matched to the form's keys by
// place, so a record is still declared once.
//
//   qs::Json v = qs::record_json(peer);          // the value
//   std::string s = qs::write_record(peer);      // compact text
//   std::string p = qs::write_record_pretty(c);  // indented text
//
// Aliases are never written; a member declared with `qs::omit_absent` is
// left out while absent; a variant is written as the alternative it holds;
// qs::Members as an object in its order. A floating number that is not
// finite is written as null, and a whole one keeps its ".0" (the JSON
// writer's rules); an Amount is written as its RVN number, the writer's
// shortest form.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/pfr.hpp>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs {

template <class M>
Json record_json(const M& value);
// The same, moving the record's texts and values into the answer instead of
// copying them: a record that is written once and dropped (a command's
// answer) gives up its rows.
template <class M>
requires(!std::is_reference_v<M> && !std::is_const_v<M>) Json record_json(M&& value);

namespace record_detail {

// A part of `whole`, moved out when `whole` is given up (V not a
// reference), else read as it is.
template <class V, class X>
decltype(auto) part_of(X& part) {
  if constexpr (std::is_reference_v<V>)
    return static_cast<const X&>(part);
  else
    return std::move(part);
}

template <class R>
Json form_json(R&& record) {
  using T = std::decay_t<R>;
  const RecordShape& shape = record_form(Tag<T>{}).shape();
  const char* base = reinterpret_cast<const char*>(&record);
  Json out = Json::object();
  for (const FieldShape& f : shape.fields) {
    Json item;  // null unless a member sits at the key's place
    bool present = true;
    boost::pfr::for_each_field(record, [&](auto& member) {
      if (reinterpret_cast<const char*>(&member) != base + f.offset) return;
      if constexpr (IsOptional<std::decay_t<decltype(member)>>::value) present = member.has_value();
      item = record_json(part_of<R>(member));
    });
    if (!present && f.omit_absent) continue;
    out[f.name] = std::move(item);
  }
  return out;
}

// Whether record_json has a rule for M.
template <class M>
struct Writes : std::bool_constant<std::is_same_v<M, std::string> || std::is_same_v<M, bool> || Integer<M> ||
                                   std::is_same_v<M, double> || std::is_same_v<M, Amount> ||
                                   std::is_same_v<M, TypedAmount> || std::is_same_v<M, Json> || HasForm<M>> {};
template <class X>
struct Writes<std::optional<X>> : Writes<X> {};
template <class X, class A>
struct Writes<std::vector<X, A>> : Writes<X> {};
template <class X, class C, class A>
struct Writes<std::map<std::string, X, C, A>> : Writes<X> {};
template <class X>
struct Writes<Members<X>> : Writes<X> {};
template <class A, class B>
struct Writes<std::pair<A, B>> : std::bool_constant<Writes<A>::value && Writes<B>::value> {};
template <class... A>
struct Writes<std::variant<A...>> : std::bool_constant<(Writes<A>::value && ...)> {};

}  // namespace record_detail

namespace record_detail {

// Both forms of record_json: V is `const M&` to copy, `M` to move.
template <class V>
Json record_json_of(V&& v) {
  using M = std::decay_t<V>;
  if constexpr (std::is_same_v<M, std::string>) {
    return Json(std::forward<V>(v));
  } else if constexpr (std::is_same_v<M, bool>) {
    return Json(v);
  } else if constexpr (Integer<M>) {
    if constexpr (std::is_signed_v<M>)
      return Json(static_cast<int64_t>(v));
    else
      return Json(static_cast<uint64_t>(v));
  } else if constexpr (std::is_same_v<M, double>) {
    return Json(v);
  } else if constexpr (std::is_same_v<M, Amount>) {
    return amount_json(v);
  } else if constexpr (std::is_same_v<M, TypedAmount>) {
    return Json(v.as_given);
  } else if constexpr (std::is_same_v<M, Json>) {
    return std::forward<V>(v);
  } else if constexpr (IsOptional<M>::value) {
    if (!v) return Json();
    return record_json(part_of<V>(*v));
  } else if constexpr (IsVector<M>::value) {
    Json out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(v.size());
    for (auto&& e : v) {
      if constexpr (std::is_same_v<typename M::value_type, bool>)  // std::vector<bool>'s proxies
        items.push_back(Json(static_cast<bool>(e)));
      else
        items.push_back(record_json(part_of<V>(e)));
    }
    return out;
  } else if constexpr (IsMap<M>::value || IsMembers<M>::value) {
    Json out = Json::object();
    for (auto& [k, e] : v) out[k] = record_json(part_of<V>(e));
    return out;
  } else if constexpr (IsVariant<M>::value) {
    return std::visit([](auto& alt) { return record_json(part_of<V>(alt)); }, v);
  } else if constexpr (IsPair<M>::value) {
    Json out = Json::array();
    out.push_back(record_json(part_of<V>(v.first)));
    out.push_back(record_json(part_of<V>(v.second)));
    return out;
  } else if constexpr (HasForm<M>) {
    return form_json(std::forward<V>(v));
  } else {
    static_assert(always_false<M>, "no JSON writing rule for this member type");
  }
}

}  // namespace record_detail

template <class M>
Json record_json(const M& v) {
  return record_detail::record_json_of<const M&>(v);
}

template <class M>
requires(!std::is_reference_v<M> && !std::is_const_v<M>) Json record_json(M&& v) {
  return record_detail::record_json_of<M>(std::move(v));
}

// Whether M is written by record_json (a record, a kind of the frame, or a
// list, map, optional or variant of them).
template <class M>
inline constexpr bool writes_record = record_detail::Writes<M>::value;

// A result's value written by its form; a failure passes through.
template <class T>
Result<Json> record_result(Result<T> result) {
  if (!result) return std::move(result).take_error();
  return record_json(std::move(*result));
}

// Compact text: no white space outside strings.
template <class M>
std::string write_record(const M& value) {
  return json_write(record_json(value));
}

// Indented text (two spaces per level).
template <class M>
std::string write_record_pretty(const M& value) {
  return json_write_pretty(record_json(value));
}

}  // namespace qs
