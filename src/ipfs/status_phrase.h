#pragma once
// The standard reason phrase of an HTTP status, for refusal texts shown to
// the owner ("500 Internal Server Error").
#include <string>

namespace qs::ipfs {

// "<unknown status code>" for a code without a standard phrase.
std::string http_reason_phrase(long status);
// The code, a blank and its phrase.
std::string http_status_text(long status);

}  // namespace qs::ipfs
