/*
 * Renders one menu item as an HTML list entry, leaving out the picture when there is none and
 * replacing a missing or non-positive price with a request to ask.
 */
#include "shop/listing_text.h"

#include <cmath>
#include <limits>
#include <optional>

#include "base/text.h"

namespace qs::shop {

std::string menu_item_card(const Json& item, std::string_view unit) {
  std::string name;
  std::optional<double> price;
  std::string image;
  if (item.is_object()) {
    if (auto it = item.find("name"); it != item.end() && it->is_string()) name = it->get<std::string>();
    if (auto it = item.find("price"); it != item.end() && it->is_number()) {
      // Unsigned is tested first because is_number_integer() is true for unsigned values too, and
      // reading a large one as int64 would turn it negative.
      if (it->is_number_unsigned())
        price = static_cast<double>(it->get<std::uint64_t>());
      else if (it->is_number_integer())
        price = static_cast<double>(it->get<std::int64_t>());
      else
        price = it->get<double>();
    }
    if (auto it = item.find("image"); it != item.end() && it->is_string()) image = it->get<std::string>();
  }
  std::string out = "<li>";
  if (!image.empty()) out += "<img src=\"/ipfs/" + html_escape_attr(image) + "\" alt=\"\" loading=\"lazy\">";
  out += "<div><b>" + html_escape_attr(name) + "</b><span>";
  if (price && *price > 0) {
    const double whole = std::trunc(*price);
    // Fractions are cut off, so 1500.9 shows as 1500. The limit is needed because casting a double
    // of 2^63 or more to int64 is undefined.
    const std::int64_t n = whole >= 9223372036854775807.0 ? std::numeric_limits<std::int64_t>::max()
                                                           : static_cast<std::int64_t>(whole);
    out += std::to_string(n) + " " + std::string(unit);
  } else {
    out += "가격 문의";
  }
  out += "</span></div></li>";
  return out;
}

}  // namespace qs::shop
