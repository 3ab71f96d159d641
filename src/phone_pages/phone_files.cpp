/*
 * Looks up a built-in phone file by scanning the table; the first match wins.
 */
#include "phone_pages/phone_files.h"

namespace qs::phone_pages {

const PhoneFile* find_phone_file(std::string_view name) {
  for (const PhoneFile& f : phone_files())
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace qs::phone_pages
