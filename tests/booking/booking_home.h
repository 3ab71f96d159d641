#pragma once
// A data home of its own for each booking test.
#include "support/data_home_test.h"

namespace qs::booking::test {

using qs::test::parse;

class BookingHome : public qs::test::DataHomeTest {
 protected:
  void put_bookings(std::string_view list) const { put("bookings.json", "{\"bookings\":" + std::string(list) + "}"); }
  Json stored() const { return parse(content("bookings.json")); }
};

}  // namespace qs::booking::test
