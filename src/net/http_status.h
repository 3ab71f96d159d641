#pragma once
// HTTP statuses by name. A handler answers `HttpStatus::not_found` where a
// status is taken; each is its number there, which stays what phones and
// peers read.
namespace qs {

struct HttpStatus {
  enum Code : int {
    ok = 200,
    accepted = 202,
    no_content = 204,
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
    too_many_requests = 429,
    header_fields_too_large = 431,
    internal_error = 500,
    not_implemented = 501,
    bad_gateway = 502,
    unavailable = 503,
  };
};

}  // namespace qs
