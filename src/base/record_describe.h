#pragma once
// A record's form from its described members, where each JSON key is the
// member's own name: the names are written once, in
// BOOST_DESCRIBE_STRUCT(T, (), (a, b, c)) beside the form (in T's
// namespace), in the order the form writes and reads them:
//
//   BOOST_DESCRIBE_STRUCT(Perms, (), (view, money, limit))
//   const qs::RecordForm<Perms>& record_form(qs::Tag<Perms>) {
//     static const auto form = qs::described_form<Perms>("Perms");
//     return form;
//   }
//
// A member left out of the list fails to compile unless the form lists it
// among its options as `qs::not_written(&Perms::member)` (base/record.h).
// The form is the one the hand-written keys {"view", &Perms::view}, ... give;
// a record whose keys differ from its members, or whose keys take options
// (defaulted, omit_absent, an alias), keeps its hand-written form.
#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <string>
#include <utility>

#include "base/record.h"

namespace qs {

namespace record_detail {
template <class T, class... D, class... Options>
RecordForm<T> described_form(std::string name, boost::mp11::mp_list<D...>, Options&&... options) {
  return RecordForm<T>(std::move(name), {Field<T>(D::name, D::pointer)...}, std::forward<Options>(options)...);
}
}  // namespace record_detail

// The form of T's described public members, in their described order; the
// record options as RecordForm takes them.
template <class T, class... Options>
RecordForm<T> described_form(std::string name, Options&&... options) {
  using Members =
      boost::mp11::mp_rename<boost::describe::describe_members<T, boost::describe::mod_public>, boost::mp11::mp_list>;
  return record_detail::described_form<T>(std::move(name), Members{}, std::forward<Options>(options)...);
}

}  // namespace qs
