#pragma once
// The orders of names the program holds in its own typed form.
#include <string_view>

namespace qs {

// An asset name that ends with "!" (its last byte) is an owner token.
bool is_owner_token(std::string_view name);
// RFC 8785 member order: the texts as UTF-16 code units, a prefix first.
bool canonical_key_less(std::string_view a, std::string_view b);

}  // namespace qs
