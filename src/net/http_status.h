#pragma once
// HTTP statuses by name. A handler answers `HttpStatus::not_found` where a
// status is taken; a number is no status, so none slips in beside the
// names. Each is its number on the wire, which stays what phones and peers
// read, and `http_status_code` is the one place it becomes that number.
namespace qs {

enum class HttpStatus : int {
  switching_protocols = 101,
  ok = 200,
  accepted = 202,
  no_content = 204,
  not_modified = 304,
  bad_request = 400,
  unauthorized = 401,
  forbidden = 403,
  not_found = 404,
  method_not_allowed = 405,
  conflict = 409,
  gone = 410,
  payload_too_large = 413,
  unsupported_media_type = 415,
  range_not_satisfiable = 416,
  unprocessable_content = 422,
  locked = 423,
  upgrade_required = 426,
  too_many_requests = 429,
  header_fields_too_large = 431,
  internal_error = 500,
  not_implemented = 501,
  bad_gateway = 502,
  unavailable = 503,
};

// The status's number on the wire.
constexpr int http_status_code(HttpStatus status) { return static_cast<int>(status); }
// An answer of this status carries no body: 1xx, 204 and 304.
constexpr bool http_status_bodiless(HttpStatus status) {
  return http_status_code(status) < 200 || status == HttpStatus::no_content || status == HttpStatus::not_modified;
}
// 200-299.
constexpr bool http_status_success(HttpStatus status) {
  return http_status_code(status) >= 200 && http_status_code(status) <= 299;
}

}  // namespace qs
