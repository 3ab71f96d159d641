#pragma once
// What an entry says it answers: a command at registration, a route of the
// shop server when it is added. Light enough for the route table's header:
// a record's shape comes from base/record.h, which its own header includes.
#include <cstdint>
#include <type_traits>
#include <vector>

namespace qs {

struct ValueShape;
template <class M>
const ValueShape& value_shape();

// A body's result answered as raw bytes.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};

// The declared answer of a command whose value has no fixed shape.
struct FreeJson {};

// What an entry declared it answers, kept beside the entry.
struct AnswerForm {
  enum class Kind { undeclared, shaped, free, bytes };
  Kind kind = Kind::undeclared;
  const ValueShape* shape = nullptr;  // Kind::shaped
};

namespace detail {
// The answer type of an entry registered without a declaration.
struct Undeclared {};

const ValueShape& null_shape();

template <class A>
AnswerForm answer_form() {
  if constexpr (std::is_same_v<A, Undeclared>)
    return {};
  else if constexpr (std::is_same_v<A, FreeJson>)
    return {AnswerForm::Kind::free, nullptr};
  else if constexpr (std::is_same_v<A, RawBytes>)
    return {AnswerForm::Kind::bytes, nullptr};
  else if constexpr (std::is_void_v<A>)
    return {AnswerForm::Kind::shaped, &null_shape()};
  else
    return {AnswerForm::Kind::shaped, &value_shape<A>()};
}

}  // namespace detail

}  // namespace qs
