#pragma once
// The phone pages, scripts and pictures built into the program: each body
// is a constant made by the phone build (phone/build.mjs) from the page
// folders' served*.json. Entries with a route are answered as they are;
// entries without one are templates and pictures that handlers look up by
// name.
#include <string_view>
#include <vector>

namespace qs::phone_pages {

struct PhoneFile {
  std::string_view name;
  std::string_view route;  // empty: looked up by name only
  std::string_view type;   // content-type
  std::string_view cache;  // cache-control; empty: none
  std::string_view body;
};

// Every built entry in the build's order.
const std::vector<PhoneFile>& phone_files();
// The entry of that name, or null.
const PhoneFile* find_phone_file(std::string_view name);

}  // namespace qs::phone_pages
