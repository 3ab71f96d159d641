/*
 * Gives the name of a status and finds the status of a number read off the wire, both by scanning
 * one table from its first pair to its match. A status declared in the header but left out of this
 * table could be neither named nor read back.
 */
#include "net/http_status.h"

#include <array>
#include <ostream>
#include <utility>

namespace qs {
namespace {

// The written count must match the pairs: a shorter list would need a pair made from nothing, and
// HttpStatus has no default constructor.
constexpr std::array<std::pair<HttpStatus, std::string_view>, 25> kNamed = {{
    {HttpStatus::switching_protocols, "switching_protocols"},
    {HttpStatus::ok, "ok"},
    {HttpStatus::accepted, "accepted"},
    {HttpStatus::no_content, "no_content"},
    {HttpStatus::partial_content, "partial_content"},
    {HttpStatus::not_modified, "not_modified"},
    {HttpStatus::bad_request, "bad_request"},
    {HttpStatus::unauthorized, "unauthorized"},
    {HttpStatus::forbidden, "forbidden"},
    {HttpStatus::not_found, "not_found"},
    {HttpStatus::method_not_allowed, "method_not_allowed"},
    {HttpStatus::conflict, "conflict"},
    {HttpStatus::gone, "gone"},
    {HttpStatus::payload_too_large, "payload_too_large"},
    {HttpStatus::unsupported_media_type, "unsupported_media_type"},
    {HttpStatus::range_not_satisfiable, "range_not_satisfiable"},
    {HttpStatus::unprocessable_content, "unprocessable_content"},
    {HttpStatus::locked, "locked"},
    {HttpStatus::upgrade_required, "upgrade_required"},
    {HttpStatus::too_many_requests, "too_many_requests"},
    {HttpStatus::header_fields_too_large, "header_fields_too_large"},
    {HttpStatus::internal_error, "internal_error"},
    {HttpStatus::not_implemented, "not_implemented"},
    {HttpStatus::bad_gateway, "bad_gateway"},
    {HttpStatus::unavailable, "unavailable"},
}};

}  // namespace

std::optional<HttpStatus> http_status_from_wire(long code) {
  // The number is compared as a long, so a large one is not cut down to a known status: 404 gives
  // not_found, 299 nothing.
  for (const auto& [status, name] : kNamed)
    if (http_status_code(status) == code) return status;
  return std::nullopt;
}

std::string_view http_status_name(HttpStatus status) {
  for (const auto& [named, name] : kNamed)
    if (named == status) return name;
  // Reached just for a status without a pair above.
  return "unnamed";
}

void PrintTo(HttpStatus status, std::ostream* out) {
  *out << http_status_name(status) << " (" << http_status_code(status) << ")";
}

}  // namespace qs
